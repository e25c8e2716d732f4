// SPDX-License-Identifier: LGPL-2.1-or-later
// One generation per process: the two libraries are alternatives that drive
// the same cards (and the same simulator), so a module refuses to load beside
// the other generation's library.
#pragma once

namespace vessaro::python {

/// Raises ImportError when the library of the other generation is loaded in
/// this process. `module` is the module being imported ("vessaro2"),
/// `otherModule` the other one ("vessaro1"), `otherLibrary` its library's
/// soname ("libvessaro1.so.1"). GIL held.
void RefuseBesideOtherGeneration(const char* module, const char* otherModule,
                                 const char* otherLibrary);

}  // namespace vessaro::python
