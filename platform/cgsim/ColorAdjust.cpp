// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ColorAdjust.h"

#include <cmath>

namespace vessaro::cgsim {

cv::Matx34f AdjustmentMatrix(const Adjustments& adjust) {
  // BGR -> (Y, Cb, Cr), full-range BT.601.
  const cv::Matx33d toYcc(0.114, 0.587, 0.299,        //
                          0.5, -0.331264, -0.168736,  //
                          -0.081312, -0.418688, 0.5);
  const cv::Matx33d toBgr = toYcc.inv();
  const double gain = adjust.contrast / 128.0;
  const double saturation = adjust.saturation / 128.0;
  const double angle = (adjust.hue - 128) / 128.0 * CV_PI;
  const double c = std::cos(angle) * gain * saturation;
  const double s = std::sin(angle) * gain * saturation;
  const cv::Matx33d inYcc(gain, 0, 0,  //
                          0, c, -s,    //
                          0, s, c);
  const cv::Matx33d m = toBgr * inYcc * toYcc;
  // Contrast turns about 128, brightness shifts luma; a luma shift is the
  // same shift of B, G and R.
  const double offset = 128.0 * (1.0 - gain) + (adjust.brightness - 128);
  cv::Matx34f result;
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) result(r, k) = static_cast<float>(m(r, k));
    result(r, 3) = static_cast<float>(offset);
  }
  return result;
}

void ApplyAdjustments(cv::Mat& bgr, const Adjustments& adjust) {
  if (adjust.neutral() || bgr.empty()) return;
  cv::transform(bgr, bgr, AdjustmentMatrix(adjust));
}

}  // namespace vessaro::cgsim
