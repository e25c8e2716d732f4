// SPDX-License-Identifier: LGPL-2.1-or-later
// How the card SDK's values become V4L2 requests: pure functions, without a
// device, so that every rule can be tested on a machine without one.
#pragma once

#include <linux/videodev2.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "CardContract.h"

namespace vessaro::cgv4l2 {

/// Most cards (card numbers 1 to kMaxCards, CGV4L2_DEVICE1..16).
using cgframe::kMaxCards;

/// A rectangle in pixels.
using Rect = cgframe::Window;

/// A picture control's range as VIDIOC_QUERYCTRL gives it.
struct ControlRange {
  int32_t minimum = 0;
  int32_t maximum = 255;
  int32_t step = 1;
};

/// The device value for an SDK adjustment 0..255: linear from 0 (the
/// minimum) to 128 (the middle of the range, minimum + (span + 1) / 2) and
/// linear again from 128 to 255 (the maximum), rounded to the nearest value
/// the step allows. A range of 0..255 maps every value to itself; hue's
/// -128..128 maps 128 to 0. Values outside 0..255 are brought into it.
int32_t ControlValue(int value, const ControlRange& range);

/// What CGSetVideoSource's source value counts:
///   0  every input, in the device's order: the index is the V4L2 input number;
///   1  camera inputs only (composite, S-Video; tuners are skipped);
///   2  tuner inputs only.
/// Returns the V4L2 input number for (`source`, `index`) given each input's
/// type (V4L2_INPUT_TYPE_*), or -1 when the source is none of these or the
/// index (from 0) is beyond the inputs it counts.
int InputNumber(int source, int index, const std::vector<uint32_t>& inputTypes);

/// The V4L2 standard of CGSetVideoStandard's value: 0 PAL, 1 NTSC, 2 SECAM,
/// 3 PAL-M, 4 PAL-N; 0 (none) for any other value.
v4l2_std_id StandardOf(int standard);

/// The field order S_FMT asks for at CGSetScanMode's value: 0 woven frames
/// of both fields (V4L2_FIELD_INTERLACED), 1 progressive (V4L2_FIELD_NONE);
/// any other value leaves it to the driver (V4L2_FIELD_ANY). The driver's
/// answer is taken as it comes.
uint32_t FieldOf(int scanMode);

/// The part of `picture` (a device's crop area, or a frame) that the input
/// window of the 768 x 576 camera picture covers: each edge scaled, the
/// result kept inside the picture and at least 1 x 1.
Rect ScaleWindow(const Rect& window, const Rect& picture);

/// The video node number of a /dev entry name ("video7" gives 7), -1 for
/// any other name.
int VideoNodeNumber(const std::string& name);

/// The device of each card number (index 0 is card 1), empty for a number
/// without one: the devices named explicitly (CGV4L2_DEVICEn, index n - 1)
/// keep their numbers, and the automatically found devices, in their order,
/// fill the numbers left free from 1 upwards, each device at most once (a
/// device named explicitly is not used again). The vector ends with the
/// last card that has a device, so its size is the card total.
std::vector<std::string> AssignCards(const std::array<std::string, kMaxCards>& named,
                                     const std::vector<std::string>& found);

/// A value of CGV4L2_DEVICEn as a path: "video3" and "3" mean /dev/video3, a
/// path is kept; empty stays empty.
std::string DevicePath(const std::string& value);

}  // namespace vessaro::cgv4l2
