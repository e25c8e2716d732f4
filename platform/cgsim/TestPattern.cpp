#include "TestPattern.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

namespace vessaro::cgsim {
namespace {

constexpr int kRampBottom = 60;
constexpr int kStepsBottom = 120;
constexpr int kBarsBottom = 280;
constexpr int kTrackTop = 488;
constexpr int kBlockSide = 40;
constexpr int kBlockStep = 8;  // pixels a frame
const cv::Scalar kMotionBackground(40, 40, 40);
const cv::Scalar kNumberBackground(96, 40, 24);

void PutCentred(cv::Mat& image, const std::string& text, cv::Point centre, double scale,
                int thickness, const cv::Scalar& colour) {
  int baseline = 0;
  const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
  cv::putText(image, text, cv::Point(centre.x - size.width / 2, centre.y + size.height / 2),
              cv::FONT_HERSHEY_SIMPLEX, scale, colour, thickness, cv::LINE_AA);
}

}  // namespace

cv::Mat RenderPatternBackground(int cardNumber) {
  cv::Mat image(kInputHeight, kInputWidth, CV_8UC3, cv::Scalar::all(0));
  // Smooth ramp: column x has level x * 255 / 767.
  for (int x = 0; x < kInputWidth; ++x) {
    const uint8_t level = static_cast<uint8_t>(std::lround(x * 255.0 / (kInputWidth - 1)));
    image(cv::Rect(x, 0, 1, kRampBottom)).setTo(cv::Scalar::all(level));
  }
  // Sixteen steps of 48 pixels.
  const int stepWidth = kInputWidth / 16;
  for (int i = 0; i < 16; ++i)
    image(cv::Rect(i * stepWidth, kRampBottom, stepWidth, kStepsBottom - kRampBottom))
        .setTo(cv::Scalar::all(i * 17));
  cv::putText(image, "0", cv::Point(6, kStepsBottom - 8), cv::FONT_HERSHEY_SIMPLEX, 0.5,
              cv::Scalar::all(255), 1, cv::LINE_AA);
  cv::putText(image, "255", cv::Point(kInputWidth - 34, kStepsBottom - 8),
              cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar::all(0), 1, cv::LINE_AA);
  // 75% colour bars, BGR.
  const cv::Scalar bars[8] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                              {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {0, 0, 0}};
  const int barWidth = kInputWidth / 8;
  for (int i = 0; i < 8; ++i)
    image(cv::Rect(i * barWidth, kStepsBottom, barWidth, kBarsBottom - kStepsBottom)).setTo(bars[i]);
  // The card number, large.
  cv::Mat numberArea = image(cv::Rect(0, kBarsBottom, kInputWidth, kMotionTop - kBarsBottom));
  numberArea.setTo(kNumberBackground);
  PutCentred(numberArea, "CARD " + std::to_string(cardNumber),
             cv::Point(kInputWidth / 2, numberArea.rows / 2 - 10), 4.0, 10, cv::Scalar::all(255));
  PutCentred(numberArea, "Vessaro simulated capture card", cv::Point(kInputWidth / 2, numberArea.rows - 22),
             0.7, 1, cv::Scalar(200, 200, 200));
  // The moving part's background: a track line.
  cv::Mat motion = image(cv::Rect(0, kMotionTop, kInputWidth, kInputHeight - kMotionTop));
  motion.setTo(kMotionBackground);
  cv::line(image, cv::Point(0, kTrackTop + kBlockSide / 2), cv::Point(kInputWidth - 1, kTrackTop + kBlockSide / 2),
           cv::Scalar::all(110), 1);
  return image;
}

void CameraToOutput::MotionRows(int& first, int& last) const {
  first = std::clamp(static_cast<int>(std::floor(Y(kMotionTop))), 0, outHeight);
  last = std::clamp(static_cast<int>(std::ceil(Y(kInputHeight))), 0, outHeight);
  if (last < first) last = first;
}

void DrawPatternMotion(cv::Mat& strip, int firstRow, const CameraToOutput& map,
                       int64_t frameNumber) {
  if (strip.empty()) return;
  const int travel = kInputWidth - kBlockSide - 16;
  const int64_t position = (frameNumber * kBlockStep) % (2 * travel);
  const double blockX = 8 + (position < travel ? position : 2 * travel - position);
  auto at = [&](double cx, double cy) {
    return cv::Point(static_cast<int>(std::lround(map.X(cx))),
                     static_cast<int>(std::lround(map.Y(cy))) - firstRow);
  };
  cv::rectangle(strip, at(blockX, kTrackTop), at(blockX + kBlockSide, kTrackTop + kBlockSide),
                cv::Scalar(0, 220, 255), cv::FILLED);
  const double scale = std::min(map.sx(), map.sy());
  const int thickness = std::max(1, static_cast<int>(std::lround(2 * scale)));
  cv::putText(strip, "FRAME " + std::to_string(frameNumber), at(16, kInputHeight - 12),
              cv::FONT_HERSHEY_SIMPLEX, 1.1 * map.sy(), cv::Scalar::all(255), thickness,
              cv::LINE_AA);
}

}  // namespace vessaro::cgsim
