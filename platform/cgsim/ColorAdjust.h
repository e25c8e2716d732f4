// SPDX-License-Identifier: LGPL-2.1-or-later
// Brightness, contrast, hue and saturation as a card applies them to the
// camera picture before it stores a frame.
#pragma once

#include <opencv2/core.hpp>

#include "FrameShape.h"

namespace vessaro::cgsim {

/// The adjustments as one affine transform of (B, G, R), for cv::transform:
/// the picture is taken to luma and two colour-difference signals (BT.601),
/// contrast scales all three about mid-grey (value / 128), brightness adds
/// value - 128 levels to luma, saturation scales the colour differences
/// (value / 128) and hue turns them by (value - 128) / 128 x 180 degrees.
cv::Matx34f AdjustmentMatrix(const Adjustments& adjust);

/// Applies the adjustments to a CV_8UC3 BGR picture in place; nothing happens
/// when they are all neutral. Thread: any.
void ApplyAdjustments(cv::Mat& bgr, const Adjustments& adjust);

}  // namespace vessaro::cgsim
