// SPDX-License-Identifier: LGPL-2.1-or-later
// What the programming calls store in a card, the same record in every SDK:
// kept across close and open, shaping the next frames (the simulator's
// pictures, the V4L2 device's controls and stream).
#pragma once

#include <cstdint>
#include <utility>

#include <vessaro/CGVideo.h>

#include "CardContract.h"
#include "FrameFormat.h"

namespace vessaro::cgframe {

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

  /// The value of a CGAdjustVideo item (CG_ADJUST_*); 128 for another item.
  int Of(int item) const {
    const uint8_t* value = Find(item);
    return value ? *value : 128;
  }
  /// CGAdjustVideo on the record: CG_ERR_INVALID_ARGUMENT (nothing stored)
  /// unless `item` is one of the four and `value` is 0 to 255.
  int Set(int item, int value) {
    uint8_t* stored = ValidAdjustment(item, value) ? Find(item) : nullptr;
    if (!stored) return CG_ERR_INVALID_ARGUMENT;
    *stored = static_cast<uint8_t>(value);
    return CG_OK;
  }

 private:
  const uint8_t* Find(int item) const {
    switch (item) {
      case CG_ADJUST_BRIGHTNESS:
        return &brightness;
      case CG_ADJUST_CONTRAST:
        return &contrast;
      case CG_ADJUST_HUE:
        return &hue;
      case CG_ADJUST_SATURATION:
        return &saturation;
      default:
        return nullptr;
    }
  }
  uint8_t* Find(int item) { return const_cast<uint8_t*>(std::as_const(*this).Find(item)); }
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
  /// False until CGSetVideoSource: a V4L2 card keeps the device's own input
  /// until then; the simulator stores the pair only.
  bool sourceSet = false;
  Adjustments adjust;
  Window input{0, 0, kInputWidth, kInputHeight};
  Window output{0, 0, kInputWidth, kInputHeight};

  /// Bytes of one frame at the output window in the format.
  int64_t frameBytes() const { return FrameBytes(output.width, output.height, videoFormat); }
};

}  // namespace vessaro::cgframe
