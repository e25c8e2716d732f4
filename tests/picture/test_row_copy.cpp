// SPDX-License-Identifier: LGPL-2.1-or-later
// The row copies against memcpy, on every instruction set they were built
// for that this processor runs (each forced in turn) and the plain path:
// every row length around the vector widths, odd source and destination
// offsets, and padding between the destination rows that must stay
// untouched (the last vector of a row overlaps its previous one instead of
// running past the row's end).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "RowCopy.h"
#include "SimdTargets.h"

namespace vessaro {
namespace {

constexpr uint8_t kSentinel = 0xA5;
constexpr size_t kRows = 5;

class CopyRowsTest : public ::testing::TestWithParam<SimdTarget> {
 protected:
  void SetUp() override { ForceSimdTarget(GetParam().bits); }
  void TearDown() override { ForceSimdTarget(0); }
};

TEST_P(CopyRowsTest, CopiesEveryRowAndNothingElse) {
  std::mt19937 random(7);
  for (size_t rowBytes = 0; rowBytes <= 300; ++rowBytes) {
    for (size_t sourceOffset : {0, 1, 3, 16, 48}) {
      for (size_t destinationOffset : {0, 5, 32}) {
        SCOPED_TRACE(::testing::Message()
                     << "row " << rowBytes << " bytes, source offset " << sourceOffset
                     << ", destination offset " << destinationOffset);
        const size_t sourceStep = rowBytes + 2 * sourceOffset + 7;
        const size_t destinationStep = rowBytes + 3;  // padding after each row
        std::vector<uint8_t> source(sourceStep * kRows);
        for (uint8_t& b : source) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> destination(destinationOffset + destinationStep * kRows, kSentinel);
        std::vector<uint8_t> expected = destination;
        for (size_t row = 0; row < kRows; ++row)
          std::memcpy(expected.data() + destinationOffset + row * destinationStep,
                      source.data() + sourceOffset + row * sourceStep, rowBytes);

        CopyRows(source.data() + sourceOffset, sourceStep, destination.data() + destinationOffset,
                 destinationStep, rowBytes, kRows);
        ASSERT_EQ(destination, expected);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, CopyRowsTest, ::testing::ValuesIn(SimdTargets()),
                         [](const ::testing::TestParamInfo<SimdTarget>& info) {
                           return info.param.name;
                         });

TEST(CopyRowsChosenTest, WindowOfAFrameIntoAPicture) {
  // A 16-pixel crop of a 768 x 576 24-bit frame, as the picture calls copy it.
  constexpr size_t kFrameStep = 768 * 3, kRowBytes = 736 * 3, kHeight = 544;
  std::vector<uint8_t> frame(kFrameStep * 576);
  std::mt19937 random(11);
  for (uint8_t& b : frame) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> picture(kRowBytes * kHeight);
  const uint8_t* window = frame.data() + 16 * kFrameStep + 16 * 3;
  CopyRows(window, kFrameStep, picture.data(), kRowBytes, kRowBytes, kHeight);
  for (size_t row = 0; row < kHeight; ++row)
    ASSERT_EQ(0,
              std::memcmp(picture.data() + row * kRowBytes, window + row * kFrameStep, kRowBytes))
        << "row " << row;

  // Whole rows of the frame: one block.
  std::vector<uint8_t> whole(frame.size());
  CopyRows(frame.data(), kFrameStep, whole.data(), kFrameStep, kFrameStep, 576);
  EXPECT_EQ(whole, frame);
}

}  // namespace
}  // namespace vessaro
