// SPDX-License-Identifier: LGPL-2.1-or-later
#include "VideoFormatNames.h"

#include <array>

#include "VideoFormat.h"

namespace vessaro::tools {
namespace {

// The entries are indexed by format code, from 0 to 6.
constexpr std::array<const char*, 7> kNames = {
    "YUV 4:2:2", "RGB 8:8:8", "RGB 5:6:5", "RGB 5:5:5", "RGB 8:8:8:8", "grey 0-255", "grey 16-235"};

}  // namespace

bool IsKnownVideoFormat(int videoFormat) { return VideoFormatToRgb(videoFormat) != 0; }

std::string DescribeVideoFormat(int videoFormat) {
  const std::string code = std::to_string(videoFormat);
  // A name is given only when VideoFormatToRgb knows the code and the code indexes kNames. The
  // bits per pixel printed are that function's result.
  if (!IsKnownVideoFormat(videoFormat) || videoFormat < 0 ||
      videoFormat >= static_cast<int>(kNames.size()))
    return code + ": no video format";
  return code + ": " + kNames[videoFormat] + ", " + std::to_string(VideoFormatToRgb(videoFormat)) +
         " bits per pixel";
}

}  // namespace vessaro::tools
