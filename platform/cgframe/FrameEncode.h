// SPDX-License-Identifier: LGPL-2.1-or-later
// Storing a picture in a card's video format (the layouts documented on
// tagVIDEO_FORMAT in <vessaro/CGVideo.h>).
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace vessaro::cgframe {

/// Writes the CV_8UC3 BGR picture `bgr` at `dest` in card format `format`:
/// rows of bgr.cols x BytesPerPixel(format) bytes, top-down, each
/// `destStride` bytes after the one before (0: no padding).
/// YUV 4:2:2 shares the colour of each pixel pair; an odd last pixel of a row
/// is stored as its luma and 128. Grey formats take BT.601 luma (OpenCV's BGR
/// to grey weights); LIMIT8 maps it to 16-235. No allocation. Thread: any.
void EncodeFrame(const cv::Mat& bgr, int format, uint8_t* dest, size_t destStride = 0);

/// 256-entry CV_8U tables between full range (0-255) and limited range
/// (16-235). Built once; shared read-only.
const cv::Mat& FullToLimitedTable();
const cv::Mat& LimitedToFullTable();

}  // namespace vessaro::cgframe
