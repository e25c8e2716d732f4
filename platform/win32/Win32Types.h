// SPDX-License-Identifier: LGPL-2.1-or-later
// The two Win32 records the channel layer keeps: a rectangle and the header
// of a device-independent bitmap. Same fields, order and sizes as on Windows.
#pragma once

#include <cstdint>

namespace vessaro::win32 {

struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

/// Like SetRect: fills all four sides.
inline void SetRect(RECT* rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  *rect = RECT{left, top, right, bottom};
}

struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

/// A bitmap header followed by its colour table.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  uint32_t bmiColors[1];
};

}  // namespace vessaro::win32
