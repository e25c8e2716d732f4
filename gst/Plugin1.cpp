// SPDX-License-Identifier: LGPL-2.1-or-later
// The plugin vessaro1 (libgstvessaro1): the element vessaro1src over
// generation 1's stitched picture.
#include "Generation1.h"
#include "PluginGeneration.h"
#include "VessaroSrc.h"

namespace vessaro::gst {

const PluginGeneration& ThisPlugin() {
  static const PluginGeneration kPlugin{
      host::GenerationTraits<Vessaro>::Info(), &host::OpenCapture<Vessaro>,
      "vessaro1src (" VESSARO1_SONAME ")", "Vessaro generation 1 source",
      "Live stitched grey picture of the cameras on Vessaro frame-grabber cards (generation 1, "
      "CardSetting.ini)"};
  return kPlugin;
}

}  // namespace vessaro::gst

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vessaro1,
                  "Vessaro generation 1 capture (stitched picture)", vessaro::gst::RegisterVessaroSrc,
                  VESSARO_VERSION, "LGPL", "Vessaro", "Vessaro")
