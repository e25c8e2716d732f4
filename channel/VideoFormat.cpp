#include "VideoFormat.h"

namespace vessaro {

int VideoFormatToRgb(int videoFormat) {
  switch (videoFormat) {
    case 0:
    case 2:
      return 16;
    case 1:
      return 24;
    case 3:
      return 15;
    case 4:
      return 32;
    case 5:
    case 6:
      return 8;
    default:
      return 0;
  }
}

int RgbToVideoFormat(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 8:
      return 6;
    case 15:
      return 3;
    case 16:
      return 2;
    case 24:
      return 1;
    case 32:
      return 4;
    default:
      return -1;
  }
}

int BytesPerPixel(int videoFormat) { return (VideoFormatToRgb(videoFormat) + 7) / 8; }

int64_t FrameSize(int64_t width, int64_t height, int videoFormat) {
  return width * height * BytesPerPixel(videoFormat);
}

int64_t AreaStride(int64_t width, int64_t height, int videoFormat) {
  return 2 * ((width * height * (VideoFormatToRgb(videoFormat) + 7)) / 8);
}

int ConvertedBitCount(int videoFormat) { return VideoFormatToRgb(videoFormat) == 8 ? 8 : 24; }

int64_t FrameBufferSize(int64_t width, int64_t height, int videoFormat) {
  if (VideoFormatToRgb(videoFormat) == 0) return 0;
  return width * height * (ConvertedBitCount(videoFormat) / 8);
}

}  // namespace vessaro
