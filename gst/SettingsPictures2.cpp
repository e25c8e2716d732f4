// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation 2: one picture per Capture element of CardConfig.xml, read by
// the library's own loader (LoadCardConfig, which reports nothing itself).
// The picture's size is the documented one (CVessaro.h, docs/settings.md):
// the ImageSize turned (a quarter turn swaps width and height), then cut by
// the crop margins, negative margins counting as 0, a rectangle reaching
// outside the turned picture clipped to it, and margins that leave nothing
// giving the uncropped picture. The tests hold it against the caps the
// element negotiates with the library's own picture.
#include "SettingsPictures.h"

#include <algorithm>

#include "CardConfig.h"
#include "ChannelLimits.h"
#include "Nodaris.h"
#include "VideoFormat.h"

namespace vessaro::gst {
namespace {

int64_t Clamp(int64_t value, int64_t low, int64_t high) { return std::min(std::max(value, low), high); }

void PictureSize(const ChannelSetting& setting, int& width, int& height) {
  const bool quarter = setting.rotate == ROTATE_CW90 || setting.rotate == ROTATE_CCW90;
  const int64_t w = quarter ? setting.height : setting.width;
  const int64_t h = quarter ? setting.width : setting.height;
  const int64_t left = std::max<int64_t>(setting.cropLeft, 0);
  const int64_t right = std::max<int64_t>(setting.cropRight, 0);
  const int64_t top = std::max<int64_t>(setting.cropTop, 0);
  const int64_t bottom = std::max<int64_t>(setting.cropBottom, 0);
  const int64_t croppedWidth = Clamp(w - left - right, 0, w - std::min(left, w));
  const int64_t croppedHeight = Clamp(h - top - bottom, 0, h - std::min(top, h));
  const bool nothingLeft = croppedWidth <= 0 || croppedHeight <= 0;
  width = static_cast<int>(nothingLeft ? w : croppedWidth);
  height = static_cast<int>(nothingLeft ? h : croppedHeight);
}

}  // namespace

bool PicturesOfSettings(const std::filesystem::path& file, std::vector<PromisedPicture>& pictures,
                        std::string& problem, std::vector<std::string>& notes) {
  CNodaris reader;
  if (!reader.OpenFile(file.string().c_str())) {
    problem = reader.lastError();
    return false;
  }
  std::vector<std::string> notices;  // what the library warns about when it loads them
  const CardConfig config = LoadCardConfig(reader, CardConfig{}, notices);
  if (!kVideoFormatRange.holds(config.videoFormat)) {
    problem = file.string() + ": VideoFormat " + std::to_string(config.videoFormat) +
              " is none of 0 to 6, so no channel gives pictures";
    return false;
  }
  const char* format = ConvertedBitCount(config.videoFormat) == 8 ? "GRAY8" : "BGR";
  for (int channel = 0; channel < config.channelCount; ++channel) {
    const ChannelSetting& setting = config.channelSettings[static_cast<size_t>(channel)];
    if (!kFrameSideRange.holds(setting.width) || !kFrameSideRange.holds(setting.height)) {
      notes.push_back(file.string() + ": channel " + std::to_string(channel + 1) +
                      " has ImageSize " + std::to_string(setting.width) + " x " +
                      std::to_string(setting.height) + ", outside 1 to " +
                      std::to_string(kMaxFrameSide) + ": it gives no pictures");
      continue;
    }
    PromisedPicture picture{channel, format, 0, 0};
    PictureSize(setting, picture.width, picture.height);
    pictures.push_back(picture);
  }
  if (pictures.empty() && problem.empty())
    problem = file.string() + " gives no channel that makes pictures";
  return !pictures.empty();
}

}  // namespace vessaro::gst
