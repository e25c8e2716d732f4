// SPDX-License-Identifier: LGPL-2.1-or-later
// The plugin vessaro2 (libgstvessaro2): the element vessaro2src over one
// channel of generation 2.
#include "Generation2.h"
#include "PluginGeneration.h"
#include "VessaroSrc.h"

namespace vessaro::gst {

const PluginGeneration& ThisPlugin() {
  // Built once, on the first call, and returned by reference to every caller; the holder text
  // joins the literal around VESSARO2_SONAME at compile time, and other generations' refusals
  // quote it.
  static const PluginGeneration kPlugin{
      host::GenerationTraits<CVessaro>::Info(), &host::OpenCapture<CVessaro>,
      "vessaro2src (" VESSARO2_SONAME ")", "Vessaro generation 2 source",
      "Live picture of one camera on Vessaro frame-grabber cards, turned and cropped by its "
      "settings (generation 2, CardConfig.xml)"};
  return kPlugin;
}

}  // namespace vessaro::gst

// Declares the plugin vessaro2. GStreamer calls RegisterVessaroSrc when it loads the plugin, and
// that function takes every generation-specific value from ThisPlugin above.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vessaro2,
                  "Vessaro generation 2 capture (one picture per channel)",
                  vessaro::gst::RegisterVessaroSrc, VESSARO_VERSION, "LGPL", "Vessaro", "Vessaro")
