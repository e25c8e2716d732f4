// SPDX-License-Identifier: LGPL-2.1-or-later
// CGDataTransform: every captured format to 8 and 24 bits, top-down and
// bottom-up, the plain copy where no frame was captured, and its errors.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SimTest.h"

namespace cgsim_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test opens card 1 once; Capture records a frame's format at a static-memory offset through
// a snap on that handle, and Transform then converts from that offset, so a Transform sees
// whatever the latest Capture left there.
class TransformTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    handle_ = Open(1);
  }

  /// Has card 1 capture one frame holding `bytes` in `format` at `offset`
  /// (slot 0), so the simulator knows that frame's format there.
  void Capture(int format, int width, int height, const Bytes& bytes, int offset = 0) {
    // The frame bytes must be set before delivery, because the one frame delivered below is built
    // from them.
    CGSimSetFrame(1, bytes.data(), bytes.size());
    ASSERT_EQ(Start(handle_, recorder_, format, width, height, offset), CG_OK);
    ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
    // Closing the snap lets the next Capture start again on the same handle, while what was
    // captured stays in static memory for Transform to read.
    ASSERT_EQ(CGCloseSnapEx(handle_), CG_OK);
  }

  /// CGDataTransform from static-memory `offset` under a lock.
  int Transform(int offset, int width, int height, int bitCount, int flag, Bytes& out) {
    // The output is pre-filled with 0xAB so refusals can be checked for writing nothing; its size
    // is width*height*bitCount/8, clamped at 0, so 2x1 at 24 bits gives 6 bytes and a height of -1
    // gives none.
    out.assign(static_cast<size_t>(std::max(0, width * height * bitCount / 8)), 0xAB);
    HCGMEM memory = 0;
    void* address = nullptr;
    EXPECT_EQ(CGStaticMemLock(offset, 1, &memory, &address), CG_OK);
    const int result = CGDataTransform(out.data(), address, width, height, bitCount, flag);
    // Unlocking after the call, whatever it returns, keeps the address valid during the
    // conversion.
    CGStaticMemUnlock(memory);
    return result;
  }

  static bool Near(const Bytes& actual, const Bytes& expected, int tolerance) {
    if (actual.size() != expected.size()) return false;
    // The bytes promote to int, so the difference may be negative and std::abs gives its size: 28
    // against 29 passes a tolerance of 1.
    for (size_t i = 0; i < actual.size(); ++i)
      if (std::abs(actual[i] - expected[i]) > tolerance) return false;
    return true;
  }

  HCG handle_ = 0;
  Recorder recorder_;
};

// One row of the table below: `stored` is what card 1 captured, `expected` what a top-down
// conversion to `bitCount` gives, byte by byte within `tolerance`.
struct Conversion {
  const char* what;
  int format;
  int width;
  int height;
  Bytes stored;
  int bitCount;
  Bytes expected;
  int tolerance;
};

TEST_F(TransformTest, EveryFormatConvertsTo8And24Bits) {
  // The grey cases take RGB888 bytes as B, G, R: {255, 0, 0} gives 0.114*255 ≈ 29, and {0, 0, 255}
  // gives 0.299*255 ≈ 76. LIMIT8 stretches 16..235 to 0..255, so 126 gives (126-16)*255/219 ≈ 128.
  const std::vector<Conversion> cases = {
      {"ALL8 to 8 is a copy", 5, 2, 2, {0, 100, 200, 255}, 8, {0, 100, 200, 255}, 0},
      {"ALL8 to 24", 5, 2, 1, {7, 200}, 24, {7, 7, 7, 200, 200, 200}, 0},
      {"LIMIT8 to 8 stretches", 6, 3, 1, {16, 235, 126}, 8, {0, 255, 128}, 0},
      {"LIMIT8 to 24", 6, 2, 1, {16, 235}, 24, {0, 0, 0, 255, 255, 255}, 0},
      {"RGB888 to 24 is a copy", 1, 2, 1, {1, 2, 3, 4, 5, 6}, 24, {1, 2, 3, 4, 5, 6}, 0},
      {"RGB888 to grey", 1, 3, 1, {255, 0, 0, 0, 0, 255, 0, 255, 0}, 8, {29, 76, 150}, 1},
      {"RGB8888 to 24", 4, 2, 1, {255, 0, 0, 0, 1, 2, 3, 0}, 24, {255, 0, 0, 1, 2, 3}, 0},
      {"RGB8888 to grey", 4, 2, 1, {255, 0, 0, 0, 0, 255, 0, 0}, 8, {29, 150}, 1},
      {"RGB565 to 24",
       2,
       3,
       1,
       {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00},
       24,
       {0, 0, 248, 0, 252, 0, 248, 0, 0},
       0},
      {"RGB565 to grey", 2, 2, 1, {0x00, 0xF8, 0xE0, 0x07}, 8, {74, 148}, 1},
      {"RGB555 to 24",
       3,
       3,
       1,
       {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00},
       24,
       {0, 0, 248, 0, 248, 0, 248, 0, 0},
       0},
      {"RGB555 to grey", 3, 2, 1, {0x00, 0x7C, 0xE0, 0x03}, 8, {74, 145}, 1},
      {"YUV422 grey levels to 24", 0, 2, 1, {16, 128, 235, 128}, 24, {0, 0, 0, 255, 255, 255}, 1},
      {"YUV422 to grey", 0, 2, 1, {16, 128, 235, 128}, 8, {0, 255}, 0},
      {"YUV422 red", 0, 2, 1, {81, 90, 81, 240}, 24, {0, 0, 255, 0, 0, 255}, 3},
      {"YUV422 odd width: last pixel grey",
       0,
       3,
       1,
       {16, 128, 235, 128, 126, 128},
       24,
       {0, 0, 0, 255, 255, 255, 128, 128, 128},
       1},
  };
  // Each case captures again at offset 0, so every conversion reads the format of its own case.
  for (const Conversion& c : cases) {
    Capture(c.format, c.width, c.height, c.stored);
    Bytes out;
    // Flag 1 asks for top-down rows.
    ASSERT_EQ(Transform(0, c.width, c.height, c.bitCount, 1, out), CG_OK) << c.what;
    EXPECT_TRUE(Near(out, c.expected, c.tolerance))
        << c.what << ": got " << ::testing::PrintToString(out);
  }
}

// Flag 0 reverses the row order: the 2x3 rows {1,2}, {3,4}, {5,6} come out as {5,6}, {3,4}, {1,2}.
TEST_F(TransformTest, FlagZeroWritesTheRowsBottomUp) {
  Capture(VIDEO_FORMAT_ALL8, 2, 3, {1, 2, 3, 4, 5, 6});
  Bytes out;
  ASSERT_EQ(Transform(0, 2, 3, 8, 0, out), CG_OK);
  EXPECT_EQ(out, (Bytes{5, 6, 3, 4, 1, 2}));
  ASSERT_EQ(Transform(0, 2, 3, 24, 0, out), CG_OK);
  EXPECT_EQ(out, (Bytes{5, 5, 5, 6, 6, 6, 3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));
  // A new capture at offset 0 replaces the ALL8 format known there.
  Capture(VIDEO_FORMAT_RGB888, 1, 2, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(Transform(0, 1, 2, 24, 0, out), CG_OK);
  EXPECT_EQ(out, (Bytes{4, 5, 6, 1, 2, 3}));
  Capture(VIDEO_FORMAT_LIMIT8, 1, 3, {16, 126, 235});
  ASSERT_EQ(Transform(0, 1, 3, 8, 0, out), CG_OK);
  // LIMIT8 is stretched as well as flipped, so the last row, 235, becomes the first byte, 255.
  EXPECT_EQ(out, (Bytes{255, 128, 0}));
}

// Where no frame was captured, the bytes are taken as the destination's
// layout: a plain copy, at either bit count.
TEST_F(TransformTest, BytesThatNoCardCapturedAreCopied) {
  // No capture in this test reaches this offset, so no format is known there.
  constexpr int kOffset = 10007;
  const Bytes bytes = {10, 20, 30, 40, 50, 60};
  HCGMEM memory = 0;
  void* address = nullptr;
  ASSERT_EQ(CGStaticMemLock(kOffset, 6, &memory, &address), CG_OK);
  std::memcpy(address, bytes.data(), bytes.size());
  CGStaticMemUnlock(memory);
  Bytes out;
  // 2x1 at 24 bits and 3x2 at 8 bits both read the same 6 bytes unchanged.
  ASSERT_EQ(Transform(kOffset, 2, 1, 24, 1, out), CG_OK);
  EXPECT_EQ(out, bytes);
  ASSERT_EQ(Transform(kOffset, 3, 2, 8, 1, out), CG_OK);
  EXPECT_EQ(out, bytes);
  // With 3-byte rows, flag 0 swaps the two rows.
  ASSERT_EQ(Transform(kOffset, 3, 2, 8, 0, out), CG_OK);
  EXPECT_EQ(out, (Bytes{40, 50, 60, 10, 20, 30}));
}

// A later frame that covers an earlier slot start replaces what is known
// about it: the old start is plain memory again.
TEST_F(TransformTest, OverwrittenSlotStartsAreForgotten) {
  Capture(VIDEO_FORMAT_LIMIT8, 2, 1, {16, 235}, 100);
  Bytes out;
  ASSERT_EQ(Transform(100, 2, 1, 8, 1, out), CG_OK);
  EXPECT_EQ(out, (Bytes{0, 255}));
  // 20x10 ALL8 fills bytes 0 to 199, covering the LIMIT8 frame's start at 100.
  Capture(VIDEO_FORMAT_ALL8, 20, 10, Bytes(200, 16), 0);  // covers offset 100
  ASSERT_EQ(Transform(100, 2, 1, 8, 1, out), CG_OK);
  EXPECT_EQ(out, (Bytes{16, 16})) << "copied, not stretched";
}

// A size other than the captured one reads the captured format at that size.
TEST_F(TransformTest, AnotherSizeReadsTheCapturedFormat) {
  Capture(VIDEO_FORMAT_RGB888, 4, 2, Bytes{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                           13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24});
  Bytes out;
  // The 2x2 result is the first 12 bytes taken as two 6-byte rows, not the captured frame's
  // 4-pixel rows cut to 2 pixels.
  ASSERT_EQ(Transform(0, 2, 2, 24, 1, out), CG_OK);
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(TransformTest, BadArgumentsAreRefused) {
  Capture(VIDEO_FORMAT_RGB888, 4, 4, Bytes(48, 9));
  Bytes out;
  // Only 8 and 24 bits are accepted as destination depths.
  EXPECT_EQ(Transform(0, 4, 4, 16, 1, out), CG_ERR_FORMAT);
  EXPECT_EQ(Transform(0, 4, 4, 32, 1, out), CG_ERR_FORMAT);
  // Only flags 0 and 1 are accepted.
  EXPECT_EQ(Transform(0, 4, 4, 24, 2, out), CG_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(Transform(0, 0, 4, 24, 1, out), CG_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(Transform(0, 4, -1, 24, 1, out), CG_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAB; }))
      << "nothing written";

  HCGMEM memory = 0;
  void* address = nullptr;
  // This lock covers the 48 captured bytes.
  ASSERT_EQ(CGStaticMemLock(0, 48, &memory, &address), CG_OK);
  out.assign(48, 0);
  EXPECT_EQ(CGDataTransform(nullptr, address, 4, 4, 24, 1), CG_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(CGDataTransform(out.data(), nullptr, 4, 4, 24, 1), CG_ERR_INVALID_ARGUMENT);
  const Bytes host(48, 1);
  // The host vector lies outside static memory.
  EXPECT_EQ(CGDataTransform(out.data(), host.data(), 4, 4, 24, 1), CG_ERR_MEMORY_RANGE)
      << "the source must lie in static memory";
  // A destination 8 bytes into the source overlaps the 48 bytes that are read.
  EXPECT_EQ(CGDataTransform(static_cast<uint8_t*>(address) + 8, address, 4, 4, 24, 1),
            CG_ERR_INVALID_ARGUMENT)
      << "overlapping destination";
  CGStaticMemUnlock(memory);

  // A frame that would run past the end of the memory.
  CGSimSetStaticMemorySize(1000);
  // With 1000 bytes of memory, offset 990 leaves exactly 10 bytes.
  ASSERT_EQ(CGStaticMemLock(990, 10, &memory, &address), CG_OK);
  // 5x2 at 8 bits needs exactly those 10 bytes.
  EXPECT_EQ(CGDataTransform(out.data(), address, 5, 2, 8, 1), CG_OK);
  EXPECT_EQ(CGDataTransform(out.data(), address, 11, 1, 8, 1), CG_ERR_MEMORY_RANGE);
  // Nothing was captured at 990, so the bytes are read in the destination's layout: 4 pixels at 24
  // bits need 12 bytes, more than the 10 that are left.
  EXPECT_EQ(CGDataTransform(out.data(), address, 4, 1, 24, 1), CG_ERR_MEMORY_RANGE);
  CGStaticMemUnlock(memory);
}

}  // namespace
}  // namespace cgsim_test
