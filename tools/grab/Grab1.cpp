// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro1-grab's generation: Vessaro, one stitched picture per fetch.
#include <algorithm>
#include <string>

#include "ChannelLimits.h"
#include "Generation1.h"
#include "GrabGeneration.h"

namespace vessaro::grab {
namespace {

// What the library uses: the camera count as it limits it (the file's own
// value beside it when they differ), the defaults when the file cannot be
// read (the library has told that once already; GetCardParam does not tell
// it again).
std::string DescribeSettings(const std::filesystem::path&) {
  CardParam param;
  const bool read = GetCardParam(param) == 1;
  const int cameras = std::clamp(param.cameraCount, 0, kMaxChannels);
  const std::string turn = param.rotateDirection == 0   ? "not turned"
                           : param.rotateDirection == 1 ? "each turned a quarter clockwise"
                                                        : "each turned a quarter anticlockwise";
  return std::string(read ? "" : "the defaults, ") + std::to_string(cameras) + " camera(s)" +
         (cameras != param.cameraCount
              ? " (the file says " + std::to_string(param.cameraCount) + ")"
              : std::string()) +
         " of " + std::to_string(param.width) + " x " + std::to_string(param.height) +
         ", video format " + std::to_string(param.videoFormat) + ", seams 1-2 " +
         std::to_string(param.mergeWidth[1]) + ", 2-3 " + std::to_string(param.mergeWidth[2]) +
         ", 3-4 " + std::to_string(param.mergeWidth[3]) + ", " + turn;
}

}  // namespace

const GrabGeneration& ThisGeneration() {
  const host::GenerationInfo& info = host::GenerationTraits<Vessaro>::Info();
  static const GrabGeneration kGeneration{
      info,
      info.number,
      info.settingsFileName,
      info.pictureCall,
      "vessaro1-grab",
      "Captures with Vessaro generation 1 on the cards (simulated, or V4L2 devices with --sdk "
      "v4l2) and writes the stitched "
      "pictures as PNG files, or one picture with --snapshot.",
      "vessaro1-pictures",
      &host::OpenCapture<Vessaro>,
      &DescribeSettings};
  return kGeneration;
}

}  // namespace vessaro::grab
