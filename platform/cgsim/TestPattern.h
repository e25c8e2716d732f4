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
// Only the moving part changes from frame to frame, so a renderer caches the
// rest and redraws rows 480-575 alone.
#pragma once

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
  /// Output rows [first, last) that show camera rows kMotionTop..575 (may be empty).
  void MotionRows(int& first, int& last) const;
};

/// Draws the moving part of frame `frameNumber` into `strip`, the CV_8UC3
/// output rows [firstRow, firstRow + strip.rows) already holding the scaled
/// background. Thread: any.
void DrawPatternMotion(cv::Mat& strip, int firstRow, const CameraToOutput& map,
                       int64_t frameNumber);

}  // namespace vessaro::cgsim
