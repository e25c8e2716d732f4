// SPDX-License-Identifier: LGPL-2.1-or-later
// The built-in test pattern of a simulated card: a 768 x 576 camera picture
// that tells cards and frames apart at a glance.
//
// Layout (camera coordinates):
//   rows   0- 59  a smooth grey ramp, black on the left to white on the right
//   rows  60-119  sixteen grey steps 0, 17, ..., 255 (levels 0 and 255 labelled)
//   rows 120-279  75% colour bars: white, yellow, cyan, green, magenta, red, blue, black
//   rows 280-479  "CARD n" in large letters on dark blue
//   rows 480-575  the moving part: a block sliding along a track (8 pixels a
//                 frame) and "FRAME n" with the frame number of the snap
// Only the block and the counter change from frame to frame, so a renderer
// caches the rest and redraws just their two rectangles.
#pragma once

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

#include "Formats.h"

namespace vessaro::cgsim {

/// First camera row of the moving part; it runs to the bottom of the picture.
inline constexpr int kMotionTop = 480;

/// The still part of card `cardNumber`'s pattern, 768 x 576 CV_8UC3 BGR, with
/// the moving part's background (no block, no counter). Thread: any.
cv::Mat RenderPatternBackground(int cardNumber);

/// Maps camera coordinates to output coordinates: the input window is scaled
/// to the output window.
struct CameraToOutput {
  Window input;
  int outWidth = 0;
  int outHeight = 0;
  double sx() const { return static_cast<double>(outWidth) / input.width; }
  double sy() const { return static_cast<double>(outHeight) / input.height; }
  double X(double cameraX) const { return (cameraX - input.x) * sx(); }
  double Y(double cameraY) const { return (cameraY - input.y) * sy(); }
};

/// The characters of the frame counter, drawn once at the counter's size on
/// its background, so that a frame's counter is a few small copies instead
/// of a text rendering.
class CounterGlyphs {
 public:
  CounterGlyphs() = default;
  explicit CounterGlyphs(const CameraToOutput& map);
  /// Where the counter of frame `frameNumber` lies, in output coordinates
  /// (not clipped).
  cv::Rect Bounds(int64_t frameNumber) const;
  /// Copies the counter into `patch`, the picture of output rectangle `area`.
  void Draw(cv::Mat& patch, const cv::Rect& area, int64_t frameNumber) const;

 private:
  std::array<cv::Mat, 128> cells_;  // by character; each as wide as its advance
  cv::Point origin_;                // baseline start of the text, output coordinates
  int ascent_ = 0;                  // cell rows above the baseline
};

/// Where frame `frameNumber` differs from the background: the block and the
/// counter, as output rectangles clipped to the output window (either may be
/// empty). For YUV 4:2:2 (`pairs`) they start and end on pixel-pair bounds.
struct MotionRects {
  cv::Rect block;
  cv::Rect counter;
};
MotionRects PatternMotion(const CameraToOutput& map, const CounterGlyphs& glyphs,
                          int64_t frameNumber, bool pairs);

/// Draws the block and the counter of frame `frameNumber` into `patch`, a
/// CV_8UC3 picture of output rectangle `area` that holds the scaled
/// background. Thread: any.
void DrawPatternMotion(cv::Mat& patch, const cv::Rect& area, const CameraToOutput& map,
                       const CounterGlyphs& glyphs, int64_t frameNumber);

}  // namespace vessaro::cgsim
