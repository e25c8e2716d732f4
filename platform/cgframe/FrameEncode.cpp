// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FrameEncode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <vessaro/CGVideo.h>
#include <opencv2/imgproc.hpp>

#include "FrameFormat.h"

namespace vessaro::cgframe {
namespace {

// Entry v of the table holds v mapped and rounded to the nearest integer, then clamped to 0-255 by
// saturate_cast. Toward limited range it maps 0 to 16, 255 to 235 and 128 to 16 + 109.93, which
// rounds to 126. Toward full range it maps 16 to 0 and 235 to 255. Values below 16 would come out
// negative and clamp to 0, and values above 235 clamp to 255.
cv::Mat MakeTable(bool toLimited) {
  cv::Mat table(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v) {
    const double mapped = toLimited ? 16.0 + v * 219.0 / 255.0 : (v - 16) * 255.0 / 219.0;
    table.at<uint8_t>(v) = cv::saturate_cast<uint8_t>(std::lround(mapped));
  }
  return table;
}

// BT.601 studio-range coefficients in 8-bit fixed point.
inline uint8_t LumaOf(int b, int g, int r) {
  // The coefficients are scaled by 256, and the added 128 rounds before the shift. Black gives 128
  // >> 8 = 0, so luma 16. White gives (220 * 255 + 128) >> 8 = 219, so luma 235.
  return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

// Each pixel pair becomes 4 bytes: luma of the first pixel, the shared blue-difference byte, luma
// of the second pixel, then the shared red-difference byte. The b, g and r sums cover both pixels,
// so shifting by 9 instead of 8 also averages the pair. A grey pair gives zero chroma and stores
// 128 in both chroma bytes.
void EncodeYuv422(const cv::Mat& bgr, uint8_t* dest, size_t stride) {
  const int width = bgr.cols;
  for (int y = 0; y < bgr.rows; ++y) {
    const uint8_t* p = bgr.ptr<uint8_t>(y);
    uint8_t* out = dest + y * stride;
    int x = 0;
    // Each step consumes 6 source bytes (two BGR pixels) and writes 4 bytes. The test x + 1 <
    // width makes the loop run only while both pixels of a pair exist.
    for (; x + 1 < width; x += 2, p += 6, out += 4) {
      const int b = p[0] + p[3], g = p[1] + p[4], r = p[2] + p[5];
      out[0] = LumaOf(p[0], p[1], p[2]);
      out[1] = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 256) >> 9) + 128);
      out[2] = LumaOf(p[3], p[4], p[5]);
      out[3] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 256) >> 9) + 128);
    }
    // For an odd width only one pixel is left; width 5 takes pairs at x = 0 and x = 2, then
    // reaches this branch at x = 4. The branch writes 2 bytes, so the row holds 5 x 2 = 10 bytes.
    if (x < width) {
      out[0] = LumaOf(p[0], p[1], p[2]);
      out[1] = 128;
    }
  }
}

// B, G and R keep their order, and every fourth byte is written as zero.
void EncodeBgr0(const cv::Mat& bgr, uint8_t* dest, size_t stride) {
  for (int y = 0; y < bgr.rows; ++y) {
    const uint8_t* p = bgr.ptr<uint8_t>(y);
    uint8_t* out = dest + y * stride;
    for (int x = 0; x < bgr.cols; ++x, p += 3, out += 4) {
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      out[3] = 0;
    }
  }
}

}  // namespace

// A function-local static is built on the first call, and C++ makes that initialisation
// thread-safe; later calls return the same matrix.
const cv::Mat& FullToLimitedTable() {
  static const cv::Mat table = MakeTable(true);
  return table;
}

const cv::Mat& LimitedToFullTable() {
  static const cv::Mat table = MakeTable(false);
  return table;
}

void EncodeFrame(const cv::Mat& bgr, int format, uint8_t* dest, size_t destStride) {
  CV_Assert(bgr.type() == CV_8UC3);
  const int rows = bgr.rows, cols = bgr.cols;
  // With no stride given, rows are packed; for example, 640 columns of RGB565 give 640 x 2 = 1280
  // bytes per row.
  const size_t stride = destStride ? destStride : static_cast<size_t>(cols) * BytesPerPixel(format);
  switch (format) {
    case VIDEO_FORMAT_RGB888: {
      // This Mat header wraps `dest` at `stride` without owning it. Because its size and type
      // match, copyTo and cvtColor write straight into the caller's buffer instead of
      // reallocating.
      cv::Mat out(rows, cols, CV_8UC3, dest, stride);
      bgr.copyTo(out);
      break;
    }
    case VIDEO_FORMAT_RGB8888:
      EncodeBgr0(bgr, dest, stride);
      break;
    case VIDEO_FORMAT_RGB565: {
      cv::Mat out(rows, cols, CV_8UC2, dest, stride);
      cv::cvtColor(bgr, out, cv::COLOR_BGR2BGR565);
      break;
    }
    case VIDEO_FORMAT_RGB555: {
      cv::Mat out(rows, cols, CV_8UC2, dest, stride);
      cv::cvtColor(bgr, out, cv::COLOR_BGR2BGR555);
      break;
    }
    case VIDEO_FORMAT_ALL8: {
      cv::Mat out(rows, cols, CV_8UC1, dest, stride);
      cv::cvtColor(bgr, out, cv::COLOR_BGR2GRAY);
      break;
    }
    case VIDEO_FORMAT_LIMIT8: {
      cv::Mat out(rows, cols, CV_8UC1, dest, stride);
      cv::cvtColor(bgr, out, cv::COLOR_BGR2GRAY);
      // The lookup runs in place on the grey result, so a full-range 255 is stored as 235.
      cv::LUT(out, FullToLimitedTable(), out);
      break;
    }
    case VIDEO_FORMAT_YUV422:
      EncodeYuv422(bgr, dest, stride);
      break;
    // An unknown format writes nothing.
    default:
      break;
  }
}

}  // namespace vessaro::cgframe
