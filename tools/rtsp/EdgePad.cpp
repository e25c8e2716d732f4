// SPDX-License-Identifier: LGPL-2.1-or-later
#include "EdgePad.h"

#include <cstring>

namespace vessaro::rtsp {

// Rows past from's height repeat its last row, and columns past its width repeat that row's last
// pixel. For 556 x 748 into 560 x 752, rows 748 to 751 copy row 747, and columns 556 to 559 copy
// pixel 555.
void PadWithEdges(const PackedPicture& from, const PackedPicture& to) {
  const size_t rowBytes = static_cast<size_t>(from.width) * from.pixelBytes;
  for (int y = 0; y < to.height; ++y) {
    const uint8_t* source = from.data + static_cast<size_t>(y < from.height ? y : from.height - 1) *
                                            from.stride;
    uint8_t* target = to.data + static_cast<size_t>(y) * to.stride;
    std::memcpy(target, source, rowBytes);
    // The row's last pixel, the one copied into every added column.
    const uint8_t* edge = source + rowBytes - from.pixelBytes;
    for (int x = from.width; x < to.width; ++x)
      std::memcpy(target + static_cast<size_t>(x) * to.pixelBytes, edge,
                  static_cast<size_t>(from.pixelBytes));
  }
}

}  // namespace vessaro::rtsp
