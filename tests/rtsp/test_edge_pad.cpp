// SPDX-License-Identifier: LGPL-2.1-or-later
// Pictures grown to whole 8 x 8 blocks for RTP's JPEG payload: the picture
// unchanged in the corner, every added pixel a copy of the nearest edge pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EdgePad.h"

namespace {

using vessaro::rtsp::PackedPicture;
using vessaro::rtsp::PadWithEdges;
using vessaro::rtsp::WholeBlocks;

// WholeBlocks rounds a side up to the next multiple of 8 and leaves exact multiples as they are,
// so 556, which is 69.5 blocks, becomes 70 blocks, or 560.
TEST(EdgePad, WholeBlocks) {
  for (const auto& [size, whole] : std::vector<std::pair<int, int>>{
           {1, 8}, {7, 8}, {8, 8}, {9, 16}, {556, 560}, {748, 752}, {560, 560}, {4095, 4096}})
    EXPECT_EQ(WholeBlocks(size), whole) << size;
}

TEST(EdgePad, RepeatsTheLastColumnAndRow) {
  struct Case {
    int width, height, pixelBytes;
    size_t fromPadding, toPadding;  // bytes after each row, as strided pictures have
  };
  for (const Case& c : std::vector<Case>{{556, 748, 3, 0, 0},
                                         {5, 3, 1, 3, 0},
                                         {1, 1, 3, 0, 8},
                                         {8, 9, 1, 0, 0},
                                         {17, 2, 3, 1, 4}}) {
    const int toWidth = WholeBlocks(c.width), toHeight = WholeBlocks(c.height);
    // Each source row is fromPadding bytes longer than its pixels, so PadWithEdges must step by
    // fromStride rather than by width times pixelBytes.
    const size_t fromStride = static_cast<size_t>(c.width) * c.pixelBytes + c.fromPadding;
    const size_t toStride = static_cast<size_t>(toWidth) * c.pixelBytes + c.toPadding;
    std::vector<uint8_t> from(fromStride * c.height), to(toStride * toHeight, 0xEE);
    // The byte pattern changes with position, so a pixel copied from the wrong place mostly fails
    // the comparison.
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7 + i / 251);
    PadWithEdges({from.data(), c.width, c.height, c.pixelBytes, fromStride},
                 {to.data(), toWidth, toHeight, c.pixelBytes, toStride});
    // Only the toWidth pixels of each destination row are compared; the toPadding bytes after them
    // are not checked.
    for (int y = 0; y < toHeight; ++y)
      for (int x = 0; x < toWidth; ++x)
        for (int b = 0; b < c.pixelBytes; ++b) {
          // Clamping picks the nearest edge pixel: for 5 x 3 grown to 8 x 8, (6, 7) reads source
          // (4, 2), the corner.
          const int sy = y < c.height ? y : c.height - 1, sx = x < c.width ? x : c.width - 1;
          ASSERT_EQ(to[y * toStride + x * c.pixelBytes + b],
                    from[sy * fromStride + sx * c.pixelBytes + b])
              << c.width << " x " << c.height << " at " << x << ", " << y;
        }
  }
}

}  // namespace
