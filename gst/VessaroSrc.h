// SPDX-License-Identifier: LGPL-2.1-or-later
// The live source element of the plugin's generation (PluginGeneration.h):
// vessaro1src (the stitched picture of generation 1) or vessaro2src (one
// channel of generation 2).
#pragma once

#include <gst/gst.h>

namespace vessaro::gst {

/// Registers the element of the plugin's generation in `plugin` and installs
/// the plugin's message router; the plugin's init function. Thread: the one
/// loading the plugin.
gboolean RegisterVessaroSrc(GstPlugin* plugin);

}  // namespace vessaro::gst
