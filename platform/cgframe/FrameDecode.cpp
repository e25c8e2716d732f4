// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FrameDecode.h"

#include <cstring>

#include <vessaro/CGVideo.h>
#include <opencv2/imgproc.hpp>

#include "FrameEncode.h"
#include "FrameFormat.h"

namespace vessaro::cgframe {
namespace {

// Headers over caller memory; OpenCV writes into them in place because the
// size and type already match.
cv::Mat In(const uint8_t* p, int rows, int cols, int type, size_t step = cv::Mat::AUTO_STEP) {
  // The const_cast only lets one helper wrap both sides: source headers are only read, while
  // destination headers are written in place.
  return cv::Mat(rows, cols, type, const_cast<uint8_t*>(p), step);
}

// Rows have no padding, so a top-down copy is one memcpy. Bottom-up sends source row y to
// destination row height - 1 - y: with height 3, row 0 lands in row 2.
void CopyRows(const uint8_t* source, size_t rowBytes, int height, bool topDown, uint8_t* dest) {
  if (topDown) {
    std::memcpy(dest, source, rowBytes * static_cast<size_t>(height));
    return;
  }
  for (int y = 0; y < height; ++y)
    std::memcpy(dest + rowBytes * static_cast<size_t>(height - 1 - y),
                source + rowBytes * static_cast<size_t>(y), rowBytes);
}

// YUV 4:2:2 with OpenCV for the pixel pairs; an odd last column (stored as
// luma and 128) is grey.
void DecodeYuv422(const uint8_t* source, int width, int height, int bitCount, uint8_t* dest) {
  const int channels = bitCount / 8;
  const size_t sourceStep = static_cast<size_t>(width) * 2;
  const size_t destStep = static_cast<size_t>(width) * channels;
  // Clearing the low bit rounds the width down to whole pixel pairs: width 5 gives 4 columns for
  // OpenCV, and the fifth is done below.
  const int pairs = width & ~1;
  if (pairs > 0) {
    // The step is the full stored row (width * 2 bytes), though only `pairs` columns are read.
    // This keeps rows aligned for an odd width: width 5 steps 10 bytes while the header reads 8.
    cv::Mat in = In(source, height, pairs, CV_8UC2, sourceStep);
    cv::Mat out = In(dest, height, pairs, channels == 1 ? CV_8UC1 : CV_8UC3, destStep);
    cv::cvtColor(in, out, channels == 1 ? cv::COLOR_YUV2GRAY_YUY2 : cv::COLOR_YUV2BGR_YUY2);
    // The YUY2-to-grey conversion passes luma through unchanged, so the table stretches its 16-235
    // range to 0-255 as in the LIMIT8 case.
    if (channels == 1) cv::LUT(out, LimitedToFullTable(), out);
  }
  if (pairs < width) {
    const uint8_t* table = LimitedToFullTable().ptr<uint8_t>();
    for (int y = 0; y < height; ++y) {
      // The odd column's luma is the second-to-last byte of the row, before its 128. After
      // stretching, it goes into every channel, so in colour that column is grey.
      const uint8_t grey = table[source[y * sourceStep + sourceStep - 2]];
      uint8_t* out = dest + y * destStep + destStep - channels;
      for (int c = 0; c < channels; ++c) out[c] = grey;
    }
  }
}

}  // namespace

bool DecodeFrame(const uint8_t* source, int format, int width, int height, int bitCount,
                 bool topDown, uint8_t* dest) {
  // For a bit count, format or size it does not handle, it returns false and writes nothing.
  if ((bitCount != 8 && bitCount != 24) || !IsKnownFormat(format) || width < 1 || height < 1)
    return false;
  const bool grey = bitCount == 8;
  const size_t destRow = static_cast<size_t>(width) * (bitCount / 8);
  // Same layout: a plain copy (flipped row by row for bottom-up).
  if ((grey && format == VIDEO_FORMAT_ALL8) || (!grey && format == VIDEO_FORMAT_RGB888)) {
    CopyRows(source, destRow, height, topDown, dest);
    return true;
  }
  // No step is given, so rows are width * channels bytes, the same as destRow. The YUV path writes
  // the same memory through its own headers.
  cv::Mat out = In(dest, height, width, grey ? CV_8UC1 : CV_8UC3);
  switch (format) {
    // ALL8 to 8 bits and RGB888 to 24 bits took the copy above, so these cases only ever run for
    // the other bit count.
    case VIDEO_FORMAT_ALL8:  // to 24
      cv::cvtColor(In(source, height, width, CV_8UC1), out, cv::COLOR_GRAY2BGR);
      break;
    case VIDEO_FORMAT_LIMIT8:
      if (grey) {
        cv::LUT(In(source, height, width, CV_8UC1), LimitedToFullTable(), out);
      } else {
        cv::cvtColor(In(source, height, width, CV_8UC1), out, cv::COLOR_GRAY2BGR);
        // The table applies to each of the three channels, so every channel of the expanded grey
        // gets the same stretch.
        cv::LUT(out, LimitedToFullTable(), out);
      }
      break;
    case VIDEO_FORMAT_RGB888:  // to 8
      cv::cvtColor(In(source, height, width, CV_8UC3), out, cv::COLOR_BGR2GRAY);
      break;
    case VIDEO_FORMAT_RGB8888:
      cv::cvtColor(In(source, height, width, CV_8UC4), out,
                   grey ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGRA2BGR);
      break;
    case VIDEO_FORMAT_RGB565:
      cv::cvtColor(In(source, height, width, CV_8UC2), out,
                   grey ? cv::COLOR_BGR5652GRAY : cv::COLOR_BGR5652BGR);
      break;
    case VIDEO_FORMAT_RGB555:
      cv::cvtColor(In(source, height, width, CV_8UC2), out,
                   grey ? cv::COLOR_BGR5552GRAY : cv::COLOR_BGR5552BGR);
      break;
    case VIDEO_FORMAT_YUV422:
      DecodeYuv422(source, width, height, bitCount, dest);
      break;
    default:
      return false;
  }
  // The flip runs after every converting path, the YUV one included, because `out` wraps the
  // destination bytes that path wrote.
  if (!topDown) cv::flip(out, out, 0);  // in place: rows are swapped pairwise
  return true;
}

}  // namespace vessaro::cgframe
