// What the SDK calls store in a card: kept across close and open, applied to
// the device by the card (controls) and by its stream (format, windows).
#pragma once

#include <array>

#include <vessaro/CGVideo.h>

#include "Mapping.h"

namespace vessaro::cgv4l2 {

/// A plain record.
struct CardProgram {
  int videoStandard = 0;
  int videoFormat = VIDEO_FORMAT_ALL8;
  int scanMode = 0;
  int pllFrequency = 0;
  int crystal = 0;
  int videoSource = 0;
  int sourceIndex = 0;
  bool sourceSet = false;  ///< false: the device's own input until CGSetVideoSource
  std::array<int, 4> adjust{128, 128, 128, 128};  ///< brightness, contrast, hue, saturation
  Rect input{0, 0, 768, 576};
  Rect output{0, 0, 768, 576};
};

}  // namespace vessaro::cgv4l2
