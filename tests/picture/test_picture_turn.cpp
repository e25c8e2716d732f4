// SPDX-License-Identifier: LGPL-2.1-or-later
// The exact turns against OpenCV's sampler (cvGetQuadrangleSubPix with the
// turning matrices), the oracle: random pictures of every size from 1 x 1 to
// 17 x 17 and large odd and even ones, every turn, 1 and 3 channels (the
// exact kernels) and 2 and 4 (the sampler fallback), whole pictures and
// windows of them, written into rows with padding that must stay untouched.
// The exact kernels run there on the widest instruction set this processor
// runs; a property test over random sizes and windows compares every
// instruction set the kernels were built for that this processor runs, each
// forced in turn, with the plain path, on sources of exactly their size, so
// that a read past the last row shows under AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/core.hpp>

#include "PictureTurn.h"
#include "SimdTargets.h"
#include "TurnJob.h"

namespace vessaro {
namespace {

constexpr uint8_t kSentinel = 0xA5;

const char* TurnName(Turn turn) {
  return turn == Turn::kClockwise ? "cw90" : turn == Turn::kAnticlockwise ? "ccw90" : "180";
}

cv::Mat RandomPicture(int width, int height, int channels, unsigned seed) {
  cv::Mat picture(height, width, CV_8UC(channels));
  cv::RNG random(seed);
  random.fill(picture, cv::RNG::UNIFORM, 0, 256);
  return picture;
}

/// The sampler with the matrix written out as the generations write it.
cv::Mat Oracle(const cv::Mat& source, Turn turn) {
  const float a = turn == Turn::kHalf ? -1.f : 0.f;
  const float b = turn == Turn::kClockwise ? 1.f : turn == Turn::kAnticlockwise ? -1.f : 0.f;
  float m[6] = {a, b, source.cols * 0.5f, -b, a, source.rows * 0.5f};
  CvMat matrix = cvMat(2, 3, CV_32FC1, m);
  cv::Mat turned = turn == Turn::kHalf ? cv::Mat(source.size(), source.type())
                                       : cv::Mat(source.cols, source.rows, source.type());
  IplImage from = cvIplImage(source);
  IplImage to = cvIplImage(turned);
  cvGetQuadrangleSubPix(&from, &to, &matrix);
  return turned;
}

/// The instruction sets to force: all the kernels were built for that this
/// processor runs, the plain path last.
const std::vector<SimdTarget>& Targets() {
  static const std::vector<SimdTarget> targets = SimdTargets();
  return targets;
}

/// Makes the kernels use one instruction set while it lives.
class ForcedTarget {
 public:
  explicit ForcedTarget(const SimdTarget& target) { ForceSimdTarget(target.bits); }
  ~ForcedTarget() { ForceSimdTarget(0); }
  ForcedTarget(const ForcedTarget&) = delete;
  ForcedTarget& operator=(const ForcedTarget&) = delete;
};

PixelView ViewOf(const cv::Mat& picture) {
  return PixelView{picture.data, picture.step, picture.cols, picture.rows, picture.channels()};
}

/// Turns `window` of `source` into a destination whose rows carry 5 spare
/// pixels of sentinel bytes; checks the window against the oracle and that
/// nothing outside it was written.
void ExpectWindowMatches(const cv::Mat& source, const cv::Mat& oracle, Turn turn,
                         const cv::Rect& window, TurnScratch& scratch, const std::string& what) {
  const cv::Mat expected = oracle(window);
  cv::Mat destination(window.height, window.width + 5, source.type(), cv::Scalar::all(kSentinel));
  TurnWindow(ViewOf(source), turn, cvRect(window.x, window.y, window.width, window.height),
             destination.data, destination.step, scratch);
  const cv::Mat written = destination.colRange(0, window.width);
  ASSERT_EQ(cv::norm(written, expected, cv::NORM_INF), 0)
      << what << ": " << TurnName(turn) << ", window " << window;
  const cv::Mat spare = destination.colRange(window.width, window.width + 5);
  ASSERT_EQ(cv::countNonZero(spare.reshape(1) != kSentinel), 0)
      << what << ": wrote outside the window";
}

class PictureTurnTest : public ::testing::TestWithParam<std::tuple<Turn, int>> {};

TEST_P(PictureTurnTest, EverySmallSizeMatchesTheSampler) {
  const auto [turn, channels] = GetParam();
  TurnScratch scratch;
  for (int height = 1; height <= 17; ++height) {
    for (int width = 1; width <= 17; ++width) {
      const cv::Mat source =
          RandomPicture(width, height, channels, static_cast<unsigned>(width * 31 + height));
      const CvSize turned = TurnedSize(turn, width, height);
      ExpectWindowMatches(source, Oracle(source, turn), turn,
                          cv::Rect(0, 0, turned.width, turned.height), scratch,
                          std::to_string(width) + " x " + std::to_string(height));
    }
  }
}

TEST_P(PictureTurnTest, LargeOddAndEvenSizesMatchTheSampler) {
  const auto [turn, channels] = GetParam();
  TurnScratch scratch;
  const std::vector<cv::Size> sizes = {{768, 576}, {767, 575}, {641, 480},
                                       {480, 641}, {33, 100},  {100, 33}};
  for (const cv::Size& size : sizes) {
    const cv::Mat source = RandomPicture(size.width, size.height, channels, 7);
    const CvSize turned = TurnedSize(turn, size.width, size.height);
    ExpectWindowMatches(source, Oracle(source, turn), turn,
                        cv::Rect(0, 0, turned.width, turned.height), scratch,
                        std::to_string(size.width) + " x " + std::to_string(size.height));
  }
}

/// Crops of turned pictures: random windows (single pixels, single rows and
/// columns, margins on one axis only, nearly whole) of small and large
/// pictures, one scratch reused across all of them as the capture objects do.
TEST_P(PictureTurnTest, WindowsMatchTheSamplersPictureCut) {
  const auto [turn, channels] = GetParam();
  TurnScratch scratch;
  std::mt19937 random(11);
  const std::vector<cv::Size> sizes = {{1, 1},   {5, 3},     {16, 16},  {17, 33},
                                       {40, 23}, {768, 576}, {767, 575}};
  for (const cv::Size& size : sizes) {
    const cv::Mat source = RandomPicture(size.width, size.height, channels, 3);
    const cv::Mat oracle = Oracle(source, turn);
    const CvSize turned = TurnedSize(turn, size.width, size.height);
    std::vector<cv::Rect> windows = {
        {0, 0, 1, 1},
        {turned.width - 1, turned.height - 1, 1, 1},
        {0, turned.height / 2, turned.width, 1},
        {turned.width / 2, 0, 1, turned.height},
        {std::min(16, turned.width - 1), 0, std::max(1, turned.width - 2 * 16), turned.height},
        {0, std::min(16, turned.height - 1), turned.width, std::max(1, turned.height - 2 * 16)},
    };
    for (int i = 0; i < 20; ++i) {
      const int x = static_cast<int>(random() % turned.width);
      const int y = static_cast<int>(random() % turned.height);
      const int w = 1 + static_cast<int>(random() % (turned.width - x));
      const int h = 1 + static_cast<int>(random() % (turned.height - y));
      windows.emplace_back(x, y, w, h);
    }
    for (const cv::Rect& window : windows) {
      ExpectWindowMatches(source, oracle, turn, window, scratch,
                          std::to_string(size.width) + " x " + std::to_string(size.height));
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TurnsAndChannels, PictureTurnTest,
                         ::testing::Combine(::testing::Values(Turn::kClockwise,
                                                              Turn::kAnticlockwise, Turn::kHalf),
                                            ::testing::Values(1, 3, 2, 4)),
                         [](const auto& info) {
                           return std::string(TurnName(std::get<0>(info.param))) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "ch";
                         });

/// A source whose rows are padded (a region of a larger picture) is read at
/// its own step, never past a row's pixels.
TEST(PictureTurnSourceTest, SourceRowsWithPaddingAreReadAtTheirStep) {
  TurnScratch scratch;
  for (int channels : {1, 3}) {
    const cv::Mat whole = RandomPicture(70, 40, channels, 5);
    const cv::Mat region = whole(cv::Rect(3, 2, 37, 33));
    for (Turn turn : {Turn::kClockwise, Turn::kAnticlockwise, Turn::kHalf}) {
      const CvSize turned = TurnedSize(turn, region.cols, region.rows);
      ExpectWindowMatches(region, Oracle(region, turn), turn,
                          cv::Rect(0, 0, turned.width, turned.height), scratch, "region");
    }
  }
}

TEST(PictureTurnTargetsTest, ForcingATargetRunsItsKernels) {
  ASSERT_FALSE(Targets().empty());
  EXPECT_TRUE(Targets().back().plain) << "the plain path is always there";
  for (const SimdTarget& target : Targets()) {
    ForcedTarget forced(target);
    EXPECT_EQ(TurnSimdTarget(), target.bits) << target.name;
  }
  EXPECT_EQ(TurnSimdTarget(), Targets().front().bits) << "left to itself: the widest";
}

/// A picture in memory of exactly its size, rows `step` bytes apart: a read
/// past its last row leaves the block.
struct ExactPicture {
  int width, height, channels;
  size_t step;
  std::vector<uint8_t> bytes;

  ExactPicture(int w, int h, int c, size_t s)
      : width(w),
        height(h),
        channels(c),
        step(s),
        bytes(s * static_cast<size_t>(h - 1) + static_cast<size_t>(w) * c) {}
  PixelView view() const { return PixelView{bytes.data(), step, width, height, channels}; }
};

/// Random sizes (odd and even, 1 pixel wide or high, around every tile size,
/// some wider than a group of tiles) and random windows (crops at each edge,
/// single rows and columns), every turn, 1 and 3 channels: each instruction
/// set gives the plain path's bytes and writes nothing outside the window.
TEST(PictureTurnTargetsTest, EveryTargetGivesThePlainPathsBytes) {
  const SimdTarget& plain = Targets().back();
  const int kSides[] = {1,  2,  3,  4,  5,  7,  15, 16, 17, 18, 19, 20,  21,  31,  32, 33,
                        47, 63, 64, 65, 66, 67, 79, 80, 81, 83, 95, 127, 128, 129, 130};
  std::mt19937 random(2024);
  auto side = [&] {
    switch (random() % 8) {
      case 0:
        return 500 + static_cast<int>(random() % 600);
      case 1:
      case 2:
      case 3:
        return kSides[random() % std::size(kSides)];
      default:
        return 1 + static_cast<int>(random() % 260);
    }
  };
  // One end of a window on an axis of `length`: at the edge a third of the time.
  auto span = [&](int length) {
    int begin = static_cast<int>(random() % length);
    int end = begin + 1 + static_cast<int>(random() % (length - begin));
    if (random() % 3 == 0) begin = 0;
    if (random() % 3 == 0) end = length;
    return std::pair<int, int>(begin, end);
  };
  TurnScratch plainScratch, scratch;
  for (int round = 0; round < 400; ++round) {
    const int width = side();
    const int height = side();
    const int channels = random() % 2 ? 3 : 1;
    const Turn turn = static_cast<Turn>(random() % 3);
    ExactPicture source(width, height, channels,
                        static_cast<size_t>(width) * channels + random() % 5);
    for (uint8_t& byte : source.bytes) byte = static_cast<uint8_t>(random());
    const CvSize turned = TurnedSize(turn, width, height);
    const auto [x0, x1] = span(turned.width);
    const auto [y0, y1] = span(turned.height);
    const CvRect window = cvRect(x0, y0, x1 - x0, y1 - y0);
    const size_t rowBytes = static_cast<size_t>(window.width) * channels;
    const size_t step = rowBytes + 7;  // 7 spare bytes after each row
    const size_t bytes = step * static_cast<size_t>(window.height);
    std::vector<uint8_t> expected(bytes, kSentinel);
    {
      ForcedTarget forced(plain);
      TurnWindow(source.view(), turn, window, expected.data(), step, plainScratch);
    }
    for (const SimdTarget& target : Targets()) {
      if (target.plain) continue;
      ForcedTarget forced(target);
      std::vector<uint8_t> written(bytes, kSentinel);
      TurnWindow(source.view(), turn, window, written.data(), step, scratch);
      const auto differ = std::mismatch(expected.begin(), expected.end(), written.begin());
      ASSERT_TRUE(differ.first == expected.end())
          << target.name << ": " << width << " x " << height << ", " << channels << " channels, "
          << TurnName(turn) << ", window (" << window.x << ", " << window.y << ") " << window.width
          << " x " << window.height << ": turned row " << (differ.first - expected.begin()) / step
          << ", byte " << (differ.first - expected.begin()) % step << " (" << rowBytes
          << " written a row)";
    }
  }
}

TEST(PictureTurnMatrixTest, MatrixAndSizeOfEachTurn) {
  float m[6];
  TurnMatrix(Turn::kClockwise, 399, 300, m);
  EXPECT_EQ(std::vector<float>(m, m + 6), (std::vector<float>{0, 1, 199.5f, -1, 0, 150}));
  TurnMatrix(Turn::kAnticlockwise, 400, 301, m);
  EXPECT_EQ(std::vector<float>(m, m + 6), (std::vector<float>{0, -1, 200, 1, 0, 150.5f}));
  TurnMatrix(Turn::kHalf, 4, 2, m);
  EXPECT_EQ(std::vector<float>(m, m + 6), (std::vector<float>{-1, 0, 2, 0, -1, 1}));
  EXPECT_EQ(TurnedSize(Turn::kClockwise, 768, 576).width, 576);
  EXPECT_EQ(TurnedSize(Turn::kAnticlockwise, 768, 576).height, 768);
  EXPECT_EQ(TurnedSize(Turn::kHalf, 768, 576).width, 768);
}

}  // namespace
}  // namespace vessaro
