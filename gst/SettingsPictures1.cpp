// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation 1: one stitched grey picture. Its size follows from the seams
// and the turn as the library lays them out (StitchLayout) of a
// CardSetting.ini read by the library's own reader, which reports through
// the library's message box code; the plugin cannot carry a second copy of
// that beside the library, so the size is left to the element's caps.
#include "SettingsPictures.h"

namespace vessaro::gst {

bool PicturesOfSettings(const std::filesystem::path&, std::vector<PromisedPicture>& pictures,
                        std::string&, std::vector<std::string>&) {
  pictures.push_back({-1, "GRAY8", 0, 0});
  return true;
}

}  // namespace vessaro::gst
