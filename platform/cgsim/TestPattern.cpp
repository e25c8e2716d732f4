// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TestPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

namespace vessaro::cgsim {
namespace {

// Horizontal bands of the 768 x 576 camera picture: ramp rows 0-59, grey steps 60-119, colour bars
// 120-279, card number from 280 to kMotionTop, and the moving part below that.
constexpr int kRampBottom = 60;
constexpr int kStepsBottom = 120;
constexpr int kBarsBottom = 280;
constexpr int kTrackTop = 488;
constexpr int kBlockSide = 40;
// The block moves 8 camera pixels per frame number.
constexpr int kBlockStep = 8;  // pixels a frame
const cv::Scalar kMotionBackground(40, 40, 40);
const cv::Scalar kNumberBackground(96, 40, 24);

void PutCentred(cv::Mat& image, const std::string& text, cv::Point centre, double scale,
                int thickness, const cv::Scalar& colour) {
  int baseline = 0;
  const cv::Size size =
      cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
  // putText places text by its bottom-left baseline point, so the text is shifted half its width
  // left and half its height down to centre it on `centre`.
  cv::putText(image, text, cv::Point(centre.x - size.width / 2, centre.y + size.height / 2),
              cv::FONT_HERSHEY_SIMPLEX, scale, colour, thickness, cv::LINE_AA);
}

}  // namespace

cv::Mat RenderPatternBackground(int cardNumber) {
  cv::Mat image(kInputHeight, kInputWidth, CV_8UC3, cv::Scalar::all(0));
  // Smooth ramp: column x has level x * 255 / 767.
  for (int x = 0; x < kInputWidth; ++x) {
    // Worked values: x = 767 gives 255, and x = 384 gives lround(127.66) = 128.
    const uint8_t level = static_cast<uint8_t>(std::lround(x * 255.0 / (kInputWidth - 1)));
    image(cv::Rect(x, 0, 1, kRampBottom)).setTo(cv::Scalar::all(level));
  }
  // Sixteen steps of 48 pixels.
  const int stepWidth = kInputWidth / 16;
  // Steps are 768 / 16 = 48 pixels wide, with levels 0, 17, and so on up to 15 * 17 = 255.
  for (int i = 0; i < 16; ++i)
    image(cv::Rect(i * stepWidth, kRampBottom, stepWidth, kStepsBottom - kRampBottom))
        .setTo(cv::Scalar::all(i * 17));
  // White on the black first step and black on the white last one, so both labels stay readable.
  cv::putText(image, "0", cv::Point(6, kStepsBottom - 8), cv::FONT_HERSHEY_SIMPLEX, 0.5,
              cv::Scalar::all(255), 1, cv::LINE_AA);
  cv::putText(image, "255", cv::Point(kInputWidth - 34, kStepsBottom - 8), cv::FONT_HERSHEY_SIMPLEX,
              0.5, cv::Scalar::all(0), 1, cv::LINE_AA);
  // 75% colour bars, BGR.
  const cv::Scalar bars[8] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                              {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {0, 0, 0}};
  // Eight bars of 96 pixels fill the full 768-pixel width.
  const int barWidth = kInputWidth / 8;
  for (int i = 0; i < 8; ++i)
    image(cv::Rect(i * barWidth, kStepsBottom, barWidth, kBarsBottom - kStepsBottom))
        .setTo(bars[i]);
  // The card number, large.
  cv::Mat numberArea = image(cv::Rect(0, kBarsBottom, kInputWidth, kMotionTop - kBarsBottom));
  numberArea.setTo(kNumberBackground);
  PutCentred(numberArea, "CARD " + std::to_string(cardNumber),
             cv::Point(kInputWidth / 2, numberArea.rows / 2 - 10), 4.0, 10, cv::Scalar::all(255));
  PutCentred(numberArea, "Vessaro simulated capture card",
             cv::Point(kInputWidth / 2, numberArea.rows - 22), 0.7, 1, cv::Scalar(200, 200, 200));
  // The moving part's background: a track line.
  cv::Mat motion = image(cv::Rect(0, kMotionTop, kInputWidth, kInputHeight - kMotionTop));
  motion.setTo(kMotionBackground);
  // The track runs through the block's vertical centre, at row 488 + 20 = 508.
  cv::line(image, cv::Point(0, kTrackTop + kBlockSide / 2),
           cv::Point(kInputWidth - 1, kTrackTop + kBlockSide / 2), cv::Scalar::all(110), 1);
  return image;
}

namespace {

constexpr double kCounterScale = 1.1;
constexpr int kCounterLeft = 16;
constexpr int kCounterBaseline = kInputHeight - 12;
// CounterGlyphs makes cells only for these characters, which cover every character "FRAME n" holds
// for n >= 0.
constexpr char kCounterCharacters[] = "FRAME 0123456789";

double BlockLeft(int64_t frameNumber) {
  // travel = 768 - 40 - 16 = 712, so one round trip takes 1424 pixels, or 178 frames. Frame 100
  // gives 800, folded back to 624, so left = 632; the largest left is 720, which keeps the block 8
  // pixels clear of both sides.
  const int travel = kInputWidth - kBlockSide - 16;
  const int64_t position = (frameNumber * kBlockStep) % (2 * travel);  // there and back
  return 8 + static_cast<double>(position < travel ? position : 2 * travel - position);
}

// "FRAME n" in a stack buffer: no allocation per frame.
struct CounterText {
  char text[32];
  explicit CounterText(int64_t frameNumber) {
    // 32 bytes hold "FRAME " plus the 20 characters of any 64-bit value.
    std::snprintf(text, sizeof text, "FRAME %lld", static_cast<long long>(frameNumber));
  }
};

cv::Rect Clip(cv::Rect r, const CameraToOutput& map, bool pairs) {
  r &= cv::Rect(0, 0, map.outWidth, map.outHeight);
  if (pairs && !r.empty()) {
    // With pairs, the left edge rounds down and the right edge up to even columns: x 5 and width 4
    // become x 4 and width 6. The right edge is capped at the frame width.
    const int left = r.x & ~1;
    const int right = std::min(map.outWidth, (r.x + r.width + 1) & ~1);
    r = cv::Rect(left, r.y, right - left, r.height);
  }
  return r;
}

}  // namespace

CounterGlyphs::CounterGlyphs(const CameraToOutput& map) {
  // The counter's font scale follows map.sy(), and its stroke is 2 times the smaller of map.sx()
  // and map.sy(), rounded and at least 1.
  const double scale = kCounterScale * map.sy();
  const int thickness =
      std::max(1, static_cast<int>(std::lround(2 * std::min(map.sx(), map.sy()))));
  int baseline = 0;
  const cv::Size all =
      cv::getTextSize(kCounterCharacters, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
  const int margin = thickness + 1;  // anti-aliased edges
  ascent_ = all.height + margin;
  // Every cell has the same height, covering the tallest character, the descent below the
  // baseline, and margins for the anti-aliased edges.
  const int height = ascent_ + baseline + margin;
  for (const char* c = kCounterCharacters; *c; ++c) {
    const char text[2] = {*c, 0};
    // Each cell is as wide as its character's own advance, at least 1, so drawing can place cells
    // side by side.
    const int advance = std::max(
        1, cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline).width);
    // Cells are filled with the motion background, so copying a cell also wipes out the digits of
    // earlier frames beneath it.
    cv::Mat cell(height, advance, CV_8UC3, kMotionBackground);
    cv::putText(cell, text, cv::Point(0, ascent_), cv::FONT_HERSHEY_SIMPLEX, scale,
                cv::Scalar::all(255), thickness, cv::LINE_AA);
    // Indexed through unsigned char, so a character above 127 never gives a negative index.
    cells_[static_cast<unsigned char>(*c)] = cell;
  }
  // origin_ is the counter's left end on its baseline, in output pixels.
  origin_ = cv::Point(static_cast<int>(std::lround(map.X(kCounterLeft))),
                      static_cast<int>(std::lround(map.Y(kCounterBaseline))));
}

cv::Rect CounterGlyphs::Bounds(int64_t frameNumber) const {
  const CounterText counter(frameNumber);
  int width = 0, height = 0;
  for (const char* c = counter.text; *c; ++c) {
    const cv::Mat& cell = cells_[static_cast<unsigned char>(*c)];
    width += cell.cols;
    height = std::max(height, cell.rows);
  }
  // The top edge sits one ascent above the baseline, matching where Draw places the cells.
  return cv::Rect(origin_.x, origin_.y - ascent_, width, height);
}

void CounterGlyphs::Draw(cv::Mat& patch, const cv::Rect& area, int64_t frameNumber) const {
  const CounterText counter(frameNumber);
  const cv::Rect inside(0, 0, patch.cols, patch.rows);
  // Cells are placed relative to the patch, and each cell is clipped to it, so a patch holding
  // only part of the counter gets just that part.
  int x = origin_.x - area.x;
  const int y = origin_.y - ascent_ - area.y;
  for (const char* c = counter.text; *c; ++c) {
    const cv::Mat& cell = cells_[static_cast<unsigned char>(*c)];
    const cv::Rect place = cv::Rect(x, y, cell.cols, cell.rows) & inside;
    if (!place.empty()) cell(place - cv::Point(x, y)).copyTo(patch(place));
    x += cell.cols;
  }
}

MotionRects PatternMotion(const CameraToOutput& map, const CounterGlyphs& glyphs,
                          int64_t frameNumber, bool pairs) {
  MotionRects rects;
  const double left = BlockLeft(frameNumber);
  // The block area is padded by 1 pixel on the left and top and by 2 on the right and bottom, so
  // the rounded corners DrawPatternMotion fills, including the inclusive far corner, stay inside
  // the area.
  const int x0 = static_cast<int>(std::floor(map.X(left))) - 1;
  const int y0 = static_cast<int>(std::floor(map.Y(kTrackTop))) - 1;
  const int x1 = static_cast<int>(std::ceil(map.X(left + kBlockSide))) + 2;
  const int y1 = static_cast<int>(std::ceil(map.Y(kTrackTop + kBlockSide))) + 2;
  rects.block = Clip(cv::Rect(x0, y0, x1 - x0, y1 - y0), map, pairs);
  // The counter's rectangle comes from the glyph widths, so its width follows the number of
  // digits.
  rects.counter = Clip(glyphs.Bounds(frameNumber), map, pairs);
  return rects;
}

void DrawPatternMotion(cv::Mat& patch, const cv::Rect& area, const CameraToOutput& map,
                       const CounterGlyphs& glyphs, int64_t frameNumber) {
  // An empty patch, meaning the block or counter area was clipped away entirely, gets nothing
  // drawn.
  if (patch.empty()) return;
  auto at = [&](double cx, double cy) {
    return cv::Point(static_cast<int>(std::lround(map.X(cx))) - area.x,
                     static_cast<int>(std::lround(map.Y(cy))) - area.y);
  };
  const double left = BlockLeft(frameNumber);
  // The block is drawn before the counter, so where the two overlap, the counter's cells lie on
  // top.
  cv::rectangle(patch, at(left, kTrackTop), at(left + kBlockSide, kTrackTop + kBlockSide),
                cv::Scalar(0, 220, 255), cv::FILLED);
  glyphs.Draw(patch, area, frameNumber);
}

}  // namespace vessaro::cgsim
