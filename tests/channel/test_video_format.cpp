// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>

#include "VideoFormat.h"

namespace vessaro {
namespace {

struct FormatCase {
  int code;
  int bits;
  int bytesPerPixel;
  int convertedBits;
};

TEST(VideoFormat, TableGivesBitsBytesAndConversion) {
  const FormatCase cases[] = {
      {0, 16, 2, 24}, {1, 24, 3, 24}, {2, 16, 2, 24}, {3, 15, 2, 24}, {4, 32, 4, 24},
      {5, 8, 1, 8},   {6, 8, 1, 8},   {7, 0, 0, 24},  {-1, 0, 0, 24},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(VideoFormatToRgb(c.code), c.bits);
    EXPECT_EQ(BytesPerPixel(c.code), c.bytesPerPixel);
    EXPECT_EQ(ConvertedBitCount(c.code), c.convertedBits);
  }
}

TEST(VideoFormat, ReverseTable) {
  const std::pair<int, int> cases[] = {{8, 6},  {15, 3},  {16, 2}, {24, 1},
                                       {32, 4}, {12, -1}, {0, -1}};
  for (auto [bits, code] : cases) EXPECT_EQ(RgbToVideoFormat(bits), code) << bits;
}

TEST(VideoFormat, FrameSizeAndAreaStrideAreDifferentFormulas) {
  // 400 x 300 at 8 bits: a frame of 120,000 bytes but areas 450,000 apart.
  EXPECT_EQ(FrameSize(400, 300, 5), 120000);
  EXPECT_EQ(AreaStride(400, 300, 5), 450000);
  // 768 x 576 at 24 bits.
  EXPECT_EQ(FrameSize(768, 576, 1), 1327104);
  EXPECT_EQ(AreaStride(768, 576, 1), 3428352);
  // 16 bits at 400 x 300.
  EXPECT_EQ(FrameSize(400, 300, 0), 240000);
  EXPECT_EQ(AreaStride(400, 300, 2), 690000);
  // The frame buffer holds one converted frame: 1 byte a pixel at 8 bits,
  // 3 (B, G, R) for every other format; none outside the table.
  EXPECT_EQ(FrameBufferSize(400, 300, 5), 120000);
  EXPECT_EQ(FrameBufferSize(400, 300, 6), 120000);
  EXPECT_EQ(FrameBufferSize(400, 300, 3), 400 * 300 * 3);
  EXPECT_EQ(FrameBufferSize(400, 300, 4), 400 * 300 * 3);
  EXPECT_EQ(FrameBufferSize(768, 576, 1), 1327104);
  EXPECT_EQ(FrameBufferSize(400, 300, 9), 0);
}

}  // namespace
}  // namespace vessaro
