// SPDX-License-Identifier: LGPL-2.1-or-later
// The traits of generation 2 (CVessaro, libvessaro2) for Generation<Library>:
// one turned and cropped picture per channel, refilled in place by
// GetChannelImage and GetCaptureImage.
#pragma once

#include <string>
#include <vector>

#include <vessaro/CVessaro.h>

#include "ChannelState.h"
#include "Generation.h"

// The library's own C calls, bound to its version node (see Generation1.h).
__asm__(".symver VessaroSetSettingsFolderOf2, VessaroSetSettingsFolder@VESSARO_2");
__asm__(".symver VessaroSetMessageHandlerOf2, VessaroSetMessageHandler@VESSARO_2");
__asm__(".symver VessaroSetMessageReceiverOf2, VessaroSetMessageReceiver@VESSARO_2");
extern "C" {
int VessaroSetSettingsFolderOf2(const char* folder);
void VessaroSetMessageHandlerOf2(VessaroMessageHandler handler);
void VessaroSetMessageReceiverOf2(VessaroMessageReceiver receiver);
}

namespace vessaro::host {

// Unlike generation 1, each channel is fetched and paced on its own. The library is handed the
// host's existing pictures instead of having them released first.
template <>
struct GenerationTraits<CVessaro> {
  static const GenerationInfo& Info() {
    // A function-local static, built on the first call and shared by every later one. The boolean
    // is true here where generation 1 gives false, and the three C calls are the VESSARO_2
    // bindings declared above.
    static const GenerationInfo kInfo{2,
                                      "CVessaro",
                                      "vessaro2",
                                      "vessaro2src",
                                      VESSARO2_SONAME,
                                      "CardConfig.xml",
                                      "GetCaptureImage",
                                      "{ GRAY8, BGR }",
                                      true,
                                      &VessaroSetSettingsFolderOf2,
                                      &VessaroSetMessageHandlerOf2,
                                      &VessaroSetMessageReceiverOf2};
    return kInfo;
  }

  static bool TakePicture(CVessaro& library, int channel, IplImage*& picture) {
    // Both conditions must hold: a non-zero return that leaves the pointer null still counts as no
    // picture. The old picture is not released here, since the library refills it in place.
    return library.GetChannelImage(channel, &picture) != 0 && picture != nullptr;
  }
  static void TakePictures(CVessaro& library, std::vector<IplImage*>& pictures) {
    // The whole vector goes to the library as it stands; nothing in it is released or resized
    // here, unlike generation 1.
    library.GetCaptureImage(&pictures);
  }
  // Each channel paces itself, where generation 1 paces every channel by channel 0.
  static int PacingChannel(int channel) { return channel; }
  // The message names the channel through ChannelLabel and points at the two causes in
  // CardConfig.xml.
  static std::string NoPictureText(int channel) {
    return ChannelLabel(channel) +
           " gives no picture: CardConfig.xml has no Capture element for it, or the library "
           "refused its VideoFormat or ImageSize (its warnings say which)";
  }
};

}  // namespace vessaro::host
