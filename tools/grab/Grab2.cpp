// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro2-grab's generation: CVessaro, one turned and cropped picture per
// channel and fetch.
#include <string>
#include <vector>

#include "CardConfig.h"
#include "Generation2.h"
#include "GrabGeneration.h"

namespace vessaro::grab {
namespace {

const char* TurnName(tagRotateType rotate) {
  switch (rotate) {
    case ROTATE_CW90:
      return "turned a quarter clockwise";
    case ROTATE_CCW90:
      return "turned a quarter anticlockwise";
    case ROTATE_180:
      return "turned a half";
    default:
      return "not turned";
  }
}

// The library keeps its settings to itself, so the file it read is read
// again with the library's own loader into a value of the tool's (the loader
// alone: the library's settings state is not linked into the tool twice).
// What the loader reports the library has told already.
std::string DescribeSettings(const std::filesystem::path& settingsFile) {
  CNodaris reader;
  if (!reader.OpenFile(settingsFile.c_str()))
    return "nothing: the file cannot be read (see the library's message)";
  std::vector<std::string> notices;
  const CardConfig config = LoadCardConfig(reader, CardConfig{}, notices);
  std::string text = std::to_string(config.channelCount) + " channel(s), video format " +
                     std::to_string(config.videoFormat) + ", source " +
                     std::to_string(config.videoSource) + " index " +
                     std::to_string(config.sourceIndex);
  for (size_t i = 0; i < config.channelSettings.size(); ++i) {
    const ChannelSetting& c = config.channelSettings[i];
    text += "; channel " + std::to_string(i + 1) + " " + std::to_string(c.width) + " x " +
            std::to_string(c.height) + ", " + TurnName(c.rotate);
    if (c.cropLeft > 0 || c.cropRight > 0 || c.cropTop > 0 || c.cropBottom > 0) {
      text += ", cropped " + std::to_string(c.cropLeft) + " left " + std::to_string(c.cropRight) +
              " right " + std::to_string(c.cropTop) + " top " + std::to_string(c.cropBottom) +
              " bottom";
    }
  }
  return text;
}

}  // namespace

const GrabGeneration& ThisGeneration() {
  const host::GenerationInfo& info = host::GenerationTraits<CVessaro>::Info();
  static const GrabGeneration kGeneration{
      info,
      info.number,
      info.settingsFileName,
      info.pictureCall,
      "vessaro2-grab",
      "Captures with Vessaro generation 2 on the cards (simulated, or V4L2 devices with --sdk "
      "v4l2) and writes one turned "
      "and cropped picture per channel as PNG files, or one of each with --snapshot.",
      "vessaro2-pictures",
      &host::OpenCapture<CVessaro>,
      &DescribeSettings};
  return kGeneration;
}

}  // namespace vessaro::grab
