// SPDX-License-Identifier: LGPL-2.1-or-later
// The exact turns against OpenCV's sampler (cvGetQuadrangleSubPix with the
// turning matrices), the oracle: random pictures of every size from 1 x 1 to
// 17 x 17 and large odd and even ones, every turn, 1 and 3 channels (the
// exact kernel) and 2 and 4 (the sampler fallback), whole pictures and
// windows of them, written into rows with padding that must stay untouched.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/core.hpp>

#include "PictureTurn.h"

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
