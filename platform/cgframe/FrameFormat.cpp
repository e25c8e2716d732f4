// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FrameFormat.h"

#include <vessaro/CGVideo.h>

namespace vessaro::cgframe {

// The known codes are taken as one contiguous range, from VIDEO_FORMAT_YUV422 up to
// VIDEO_FORMAT_LIMIT8.
bool IsKnownFormat(int format) {
  return format >= VIDEO_FORMAT_YUV422 && format <= VIDEO_FORMAT_LIMIT8;
}

int BytesPerPixel(int format) {
  switch (format) {
    case VIDEO_FORMAT_ALL8:
    case VIDEO_FORMAT_LIMIT8:
      return 1;
    case VIDEO_FORMAT_YUV422:
    case VIDEO_FORMAT_RGB565:
    case VIDEO_FORMAT_RGB555:
      return 2;
    case VIDEO_FORMAT_RGB888:
      return 3;
    case VIDEO_FORMAT_RGB8888:
      return 4;
    default:
      return 0;
  }
}

// The product is formed in 64 bits, so 768 x 576 x 4 = 1769472 and larger sizes cannot overflow an
// int. An unknown format makes BytesPerPixel 0, so the result is also 0.
int64_t FrameBytes(int64_t width, int64_t height, int format) {
  if (width < 1 || height < 1) return 0;
  return width * height * BytesPerPixel(format);
}

}  // namespace vessaro::cgframe
