// What a simulated card has been programmed with.
#pragma once

#include <cstdint>

#include <vessaro/CGVideo.h>

#include "Formats.h"

namespace vessaro::cgsim {

/// Picture adjustments of CGAdjustVideo, 0 to 255 each, 128 neutral.
struct Adjustments {
  uint8_t brightness = 128;
  uint8_t contrast = 128;
  uint8_t hue = 128;
  uint8_t saturation = 128;
  bool neutral() const {
    return brightness == 128 && contrast == 128 && hue == 128 && saturation == 128;
  }
  bool operator==(const Adjustments& o) const {
    return brightness == o.brightness && contrast == o.contrast && hue == o.hue &&
           saturation == o.saturation;
  }
  bool operator!=(const Adjustments& o) const { return !(*this == o); }
};

/// Every programming value of a card. A card that was never programmed holds
/// these defaults: grey full-range frames of the whole 768 x 576 picture.
struct CardProgram {
  int videoStandard = 0;
  int videoFormat = VIDEO_FORMAT_ALL8;
  int scanMode = 0;
  int pllFrequency = 0;
  int crystal = 0;
  int videoSource = 0;
  int sourceIndex = 0;
  Window input{0, 0, kInputWidth, kInputHeight};
  Window output{0, 0, kInputWidth, kInputHeight};
  Adjustments adjust;

  int64_t frameBytes() const { return FrameBytes(output.width, output.height, videoFormat); }
};

/// The part of a program that shapes the frame pictures.
struct FrameShape {
  int format = VIDEO_FORMAT_ALL8;
  Window input;
  Window output;
  Adjustments adjust;

  static FrameShape Of(const CardProgram& p) {
    return {p.videoFormat, p.input, p.output, p.adjust};
  }
  bool operator==(const FrameShape& o) const {
    return format == o.format && input == o.input && output == o.output && adjust == o.adjust;
  }
  bool operator!=(const FrameShape& o) const { return !(*this == o); }
};

}  // namespace vessaro::cgsim
