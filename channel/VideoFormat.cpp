// SPDX-License-Identifier: LGPL-2.1-or-later
#include "VideoFormat.h"

namespace vessaro {

// Codes of equal depth share a return; 0 for an unknown code carries through to BytesPerPixel and
// FrameSize.
int VideoFormatToRgb(int videoFormat) {
  switch (videoFormat) {
    case VIDEO_FORMAT_YUV422:
    case VIDEO_FORMAT_RGB565:
      return 16;
    case VIDEO_FORMAT_RGB888:
      return 24;
    case VIDEO_FORMAT_RGB555:
      return 15;
    case VIDEO_FORMAT_RGB8888:
      return 32;
    case VIDEO_FORMAT_ALL8:
    case VIDEO_FORMAT_LIMIT8:
      return 8;
    default:
      return 0;
  }
}

// Not a full inverse: 8 gives LIMIT8, not ALL8, and 16 gives RGB565, not YUV422.
int RgbToVideoFormat(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 8:
      return VIDEO_FORMAT_LIMIT8;
    case 15:
      return VIDEO_FORMAT_RGB555;
    case 16:
      return VIDEO_FORMAT_RGB565;
    case 24:
      return VIDEO_FORMAT_RGB888;
    case 32:
      return VIDEO_FORMAT_RGB8888;
    default:
      return -1;
  }
}

// Rounds up, so 15 bits gives 2 bytes.
int BytesPerPixel(int videoFormat) { return (VideoFormatToRgb(videoFormat) + 7) / 8; }

int64_t FrameSize(int64_t width, int64_t height, int videoFormat) {
  return width * height * BytesPerPixel(videoFormat);
}

int64_t AreaStride(int64_t width, int64_t height, int videoFormat) {
  // Divides the whole area, not each pixel: 640x480 at 8 bits gives 2 x (307200 x 15 / 8) =
  // 1152000.
  return 2 * ((width * height * (VideoFormatToRgb(videoFormat) + 7)) / 8);
}

int ConvertedBitCount(int videoFormat) { return VideoFormatToRgb(videoFormat) == 8 ? 8 : 24; }

int64_t FrameBufferSize(int64_t width, int64_t height, int videoFormat) {
  // Needed because ConvertedBitCount answers 24 for an unknown code.
  if (VideoFormatToRgb(videoFormat) == 0) return 0;
  return width * height * (ConvertedBitCount(videoFormat) / 8);
}

}  // namespace vessaro
