// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardConfigSchema.h"

#include <algorithm>

namespace vessaro {
namespace {

using R = ValueReading;

/// Pixels cut off a side: any number of at least 0.
constexpr ValueRange kMarginRange{0, INT_MAX};
/// The turns of tagRotateType.
constexpr ValueRange kTurnRange{ROTATE_CW90, ROTATE_NONE};

/// `path` without its last part; "" for the root.
std::string_view ParentOf(std::string_view path) { return path.substr(0, path.rfind('/')); }

// Keeps the first-seen order and drops repeats. Several values share one element (the four Crop
// margins, the two ImageSize sides), so without the check "Capture" would be listed once for each
// of its eleven values.
void AddOnce(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

}  // namespace

// A new channel is the whole 768 x 576 camera picture, adjustments neutral,
// neither cropped nor turned.
const std::array<CardConfigValue, kCardConfigValueCount> kCardConfigValues = {{
    {"cardType", "/Config/CardParam/CardType", nullptr, R::kCardType, {}, nullptr, nullptr, 0},
    {"videoFormat", "/Config/CardParam/VideoFormat", nullptr, R::kNumber, kVideoFormatRange,
     &CardConfig::videoFormat, nullptr, 0},
    {"videoSource", "/Config/CardParam/VideoSource", nullptr, R::kNumber, {},
     &CardConfig::videoSource, nullptr, 0},
    {"sourceIndex", "/Config/CardParam/SourceIndex", nullptr, R::kNumber, {},
     &CardConfig::sourceIndex, nullptr, 0},
    {"assemblyType", "/Config/AssemblyType", nullptr, R::kNumber, {}, &CardConfig::assemblyType,
     nullptr, 0},
    {"width", "/Config/Capture/ImageSize", "width", R::kSize, kFrameSideRange, nullptr,
     &ChannelSetting::width, 768},
    {"height", "/Config/Capture/ImageSize", "height", R::kSize, kFrameSideRange, nullptr,
     &ChannelSetting::height, 576},
    {"brightness", "/Config/Capture/ImageParam", "brightness", R::kNumber, kAdjustmentRange,
     nullptr, &ChannelSetting::brightness, 128},
    {"contrast", "/Config/Capture/ImageParam", "contrast", R::kNumber, kAdjustmentRange, nullptr,
     &ChannelSetting::contrast, 128},
    {"hue", "/Config/Capture/ImageParam", "hue", R::kNumber, kAdjustmentRange, nullptr,
     &ChannelSetting::hue, 128},
    {"saturation", "/Config/Capture/ImageParam", "saturation", R::kNumber, kAdjustmentRange,
     nullptr, &ChannelSetting::saturation, 128},
    {"crop.left", "/Config/Capture/Crop", "left", R::kMargin, kMarginRange, nullptr,
     &ChannelSetting::cropLeft, 0},
    {"crop.right", "/Config/Capture/Crop", "right", R::kMargin, kMarginRange, nullptr,
     &ChannelSetting::cropRight, 0},
    {"crop.top", "/Config/Capture/Crop", "top", R::kMargin, kMarginRange, nullptr,
     &ChannelSetting::cropTop, 0},
    {"crop.bottom", "/Config/Capture/Crop", "bottom", R::kMargin, kMarginRange, nullptr,
     &ChannelSetting::cropBottom, 0},
    {"rotate", "/Config/Capture/Rotate", nullptr, R::kTurn, kTurnRange, nullptr, nullptr,
     ROTATE_NONE},
}};

bool CardConfigValue::perChannel() const {
  // A prefix test: rfind from position 0 can only match at the start. So the eleven values under
  // "/Config/Capture" are per channel, and the five under "/Config/CardParam" or
  // "/Config/AssemblyType" are not.
  return std::string_view(path).rfind(kCapturePath, 0) == 0;
}

std::string ElementNameOf(std::string_view path) {
  // With no '/' in `path`, rfind gives npos and npos + 1 wraps to 0, so the whole text is
  // returned; "/Config/Capture" gives "Capture".
  return std::string(path.substr(path.rfind('/') + 1));
}

// A linear scan that returns the first match as a pointer into the static table. The perChannel
// filter keeps a card name from being found among the channel values and the reverse, so "width"
// is found only with perChannel true.
const CardConfigValue* FindCardConfigValue(std::string_view name, bool perChannel) {
  for (const CardConfigValue& value : kCardConfigValues) {
    if (value.perChannel() == perChannel && name == value.name) return &value;
  }
  return nullptr;
}

// A value whose own element is `path` adds nothing, because its walk starts no longer than `path`.
// So an element that holds only text or attributes gets an empty list.
std::vector<std::string> CardConfigChildren(std::string_view path) {
  std::vector<std::string> children;
  for (const CardConfigValue& value : kCardConfigValues) {
    // Each element on the way from `path` down to the value's own.
    for (std::string_view element = value.path; element.size() > path.size();
         element = ParentOf(element)) {
      // Only the element one level below `path` is added, as its name after `path` and the '/'.
      // For "/Config" and "/Config/CardParam/VideoFormat" the walk adds "CardParam" and stops at
      // "/Config", which is no longer than `path`. For the root "" it adds "Config", since the
      // parent of "/Config" is "".
      if (ParentOf(element) == path) AddOnce(children, element.substr(path.size() + 1));
    }
  }
  return children;
}

std::vector<std::string> CardConfigAttributes(std::string_view path) {
  std::vector<std::string> attributes;
  for (const CardConfigValue& value : kCardConfigValues) {
    // Element-text values have a null attribute and never count; "/Config/Capture/Crop" gives
    // left, right, top, bottom in table order.
    if (value.attribute != nullptr && path == value.path) AddOnce(attributes, value.attribute);
  }
  return attributes;
}

}  // namespace vessaro
