// SPDX-License-Identifier: LGPL-2.1-or-later
// The traits of generation 1 (Vessaro, libvessaro1) for Generation<Library>:
// one stitched grey picture of all the cameras, made anew by MergeImage and
// paced by the first camera.
#pragma once

#include <string>
#include <vector>

#include <vessaro/Vessaro.h>

#include "Generation.h"

// The library's own C calls, bound to its version node: both generation
// libraries define these names, and a program that links both reaches each
// one's this way (with a linker that binds versioned references, such as
// gold or lld; GNU ld binds one version of a name per program).
__asm__(".symver VessaroSetSettingsFolderOf1, VessaroSetSettingsFolder@VESSARO_1");
__asm__(".symver VessaroSetMessageHandlerOf1, VessaroSetMessageHandler@VESSARO_1");
__asm__(".symver VessaroSetMessageReceiverOf1, VessaroSetMessageReceiver@VESSARO_1");
extern "C" {
int VessaroSetSettingsFolderOf1(const char* folder);
void VessaroSetMessageHandlerOf1(VessaroMessageHandler handler);
void VessaroSetMessageReceiverOf1(VessaroMessageReceiver receiver);
}

namespace vessaro::host {

template <>
struct GenerationTraits<Vessaro> {
  static const GenerationInfo& Info() {
    static const GenerationInfo kInfo{1,
                                      "Vessaro",
                                      "vessaro1",
                                      "vessaro1src",
                                      VESSARO1_SONAME,
                                      "CardSetting.ini",
                                      "MergeImage",
                                      "GRAY8",
                                      false,
                                      &VessaroSetSettingsFolderOf1,
                                      &VessaroSetMessageHandlerOf1,
                                      &VessaroSetMessageReceiverOf1};
    return kInfo;
  }

  // MergeImage overwrites what it is given: the old picture is released first.
  static bool TakePicture(Vessaro& library, int, IplImage*& picture) {
    cvReleaseImage(&picture);
    return library.MergeImage(&picture) != nullptr;
  }
  static void TakePictures(Vessaro& library, std::vector<IplImage*>& pictures) {
    for (size_t i = 1; i < pictures.size(); ++i) cvReleaseImage(&pictures[i]);
    pictures.resize(1);
    cvReleaseImage(&pictures[0]);
    library.MergeImage(&pictures[0]);
  }
  static int PacingChannel(int) { return 0; }
  static std::string NoPictureText(int) {
    return "the settings give no stitched picture: check cameraCount, the picture size and the "
           "seam widths in CardSetting.ini (the library's warnings say which)";
  }
};

}  // namespace vessaro::host
