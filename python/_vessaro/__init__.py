# SPDX-License-Identifier: LGPL-2.1-or-later
"""What the packages vessaro1, vessaro2 and cgsim share in Python: how a
package loads its extension module (loading) and the frame loop of the
capture classes (frames). Private: import vessaro1, vessaro2 or cgsim."""
