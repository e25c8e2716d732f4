// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Mapping.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vessaro::cgv4l2 {

// Maps 0..255 onto the control's range with 128 on its middle: linear from minimum below 128, from
// middle to maximum above, then snapped to the step grid counted from minimum. Example: range
// 0..100 step 1 has middle 50; 64 gives 25, 128 gives 50, 255 gives 100.
int32_t ControlValue(int value, const ControlRange& range) {
  value = std::clamp(value, 0, 255);
  // A maximum below minimum becomes a one-value range at minimum. The arithmetic is 64-bit, so
  // maximum - minimum + 1 cannot overflow for a full int32 range.
  const int64_t minimum = range.minimum, maximum = std::max(range.maximum, range.minimum);
  const int64_t middle = minimum + (maximum - minimum + 1) / 2;
  double mapped;
  if (value <= 128) {
    mapped = static_cast<double>(minimum) + value * static_cast<double>(middle - minimum) / 128.0;
  } else {
    mapped =
        static_cast<double>(middle) + (value - 128) * static_cast<double>(maximum - middle) / 127.0;
  }
  const int64_t step = std::max<int32_t>(range.step, 1);
  // Rounding to the nearest step can pass maximum when the range is not a whole number of steps,
  // so the loop steps back onto the grid. Example: range 0..10 step 4, mapped 10 rounds to 12 and
  // steps back to 8.
  int64_t result = minimum + std::llround((mapped - static_cast<double>(minimum)) / step) * step;
  while (result > maximum) result -= step;
  return static_cast<int32_t>(std::clamp(result, minimum, maximum));
}

int InputNumber(int source, int index, const std::vector<uint32_t>& inputTypes) {
  if (index < 0) return -1;
  // Source 0 takes index as the input number itself. Sources 1 and 2 count only camera or tuner
  // inputs. Example: types {tuner, camera, camera} with source 1, index 1 gives input 2.
  if (source == 0) return index < static_cast<int>(inputTypes.size()) ? index : -1;
  uint32_t wanted;
  if (source == 1) {
    wanted = V4L2_INPUT_TYPE_CAMERA;
  } else if (source == 2) {
    wanted = V4L2_INPUT_TYPE_TUNER;
  } else {
    return -1;
  }
  int seen = 0;
  for (size_t i = 0; i < inputTypes.size(); ++i) {
    if (inputTypes[i] != wanted) continue;
    if (seen++ == index) return static_cast<int>(i);
  }
  return -1;
}

v4l2_std_id StandardOf(int standard) {
  switch (standard) {
    case 0:
      return V4L2_STD_PAL;
    case 1:
      return V4L2_STD_NTSC;
    case 2:
      return V4L2_STD_SECAM;
    case 3:
      return V4L2_STD_PAL_M;
    case 4:
      // Unknown standards give 0, which names no standard at all.
      return V4L2_STD_PAL_N | V4L2_STD_PAL_Nc;
    default:
      return 0;
  }
}

uint32_t FieldOf(int scanMode) {
  switch (scanMode) {
    case 0:
      return V4L2_FIELD_INTERLACED;
    case 1:
      return V4L2_FIELD_NONE;
    default:
      // V4L2_FIELD_ANY leaves the field order to the driver.
      return V4L2_FIELD_ANY;
  }
}

// window is in a 768x576 frame: each edge is clamped to it, scaled to picture's size with
// rounding, and offset by picture's origin. Example: window 0,0,384,288 in a 640x480 picture at
// 0,0 gives 0,0,320,240.
Rect ScaleWindow(const Rect& window, const Rect& picture) {
  constexpr int64_t kWidth = 768, kHeight = 576;
  const auto scale = [](int64_t v, int64_t from, int64_t to) {
    return static_cast<int>((v * to + from / 2) / from);
  };
  int left = scale(std::clamp<int64_t>(window.x, 0, kWidth), kWidth, picture.width);
  int top = scale(std::clamp<int64_t>(window.y, 0, kHeight), kHeight, picture.height);
  int right = scale(std::clamp<int64_t>(int64_t{window.x} + window.width, 0, kWidth), kWidth,
                    picture.width);
  int bottom = scale(std::clamp<int64_t>(int64_t{window.y} + window.height, 0, kHeight), kHeight,
                     picture.height);
  // Keeps at least one pixel, so a window of zero size or wholly off the frame still yields a 1x1
  // rectangle inside a non-empty picture.
  left = std::min(left, std::max(picture.width - 1, 0));
  top = std::min(top, std::max(picture.height - 1, 0));
  right = std::max(right, left + 1);
  bottom = std::max(bottom, top + 1);
  return {picture.x + left, picture.y + top, right - left, bottom - top};
}

int VideoNodeNumber(const std::string& name) {
  constexpr const char kPrefix[] = "video";
  constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
  if (name.size() <= kPrefixLength || name.compare(0, kPrefixLength, kPrefix) != 0) return -1;
  // At most six digits, so number stays far below INT_MAX.
  if (name.size() - kPrefixLength > 6) return -1;
  int number = 0;
  for (size_t i = kPrefixLength; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

std::vector<std::string> AssignCards(const std::array<std::string, kMaxCards>& named,
                                     const std::vector<std::string>& found) {
  std::vector<std::string> cards(named.begin(), named.end());
  auto next = found.begin();
  // Each found device fills the next card number without a named device, in order. Trailing
  // numbers left empty are dropped afterwards, while empty numbers in the middle stay.
  for (std::string& card : cards) {
    if (!card.empty()) continue;
    while (next != found.end() && std::find(named.begin(), named.end(), *next) != named.end())
      ++next;
    if (next == found.end()) break;
    card = *next++;
  }
  while (!cards.empty() && cards.back().empty()) cards.pop_back();
  return cards;
}

std::string DevicePath(const std::string& value) {
  // An empty value or absolute path is kept as it is. "2" becomes /dev/video2, and "v4l/by-id/cam"
  // becomes /dev/v4l/by-id/cam.
  if (value.empty() || value.front() == '/') return value;
  if (std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
    return "/dev/video" + value;
  return "/dev/" + value;
}

}  // namespace vessaro::cgv4l2
