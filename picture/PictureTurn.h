// SPDX-License-Identifier: LGPL-2.1-or-later
// Quarter and half turns of 8-bit pictures, byte for byte the pictures that
// OpenCV's sampler cvGetQuadrangleSubPix makes with the turning matrices
// both generations use, at the speed of a plain transposition.
//
// With those matrices every sample point falls on a pixel corner, so the
// sampler's bilinear weights are all one quarter: each turned pixel is the
// 2 x 2 block average (a + b + c + d + 2) >> 2 of the source pixels around
// the corner, the border replicated. TurnWindow computes exactly that and
// lays the averages out turned, in tiles transposed in SIMD registers, on the
// widest instruction set this processor runs (SimdTargets.h); for channel
// counts it does not cover it runs the sampler itself.
//
// Threads: any; the functions keep no state, each caller brings its scratch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core/types_c.h>
#include <opencv2/core/mat.hpp>

namespace vessaro {

/// The turns the pictures are given.
enum class Turn {
  kClockwise,      ///< a quarter turn clockwise: the first row is the first column read upwards
  kAnticlockwise,  ///< a quarter turn anticlockwise
  kHalf,           ///< a half turn
};

/// The sampler's matrix for turning a width x height picture, row by row
/// (a, b, W/2) and (-b, a, H/2): (a, b) is (0, 1) clockwise, (0, -1)
/// anticlockwise and (-1, 0) for the half turn. Half the width and height,
/// not half of width - 1: the sample points fall between source pixels.
void TurnMatrix(Turn turn, int width, int height, float matrix[6]);

/// Width and height of the turned picture.
CvSize TurnedSize(Turn turn, int width, int height);

/// An 8-bit picture in memory, rows `step` bytes apart (borrowed). Its rows
/// are one block: a turn may read past the end of a row (never past the last
/// row), and nobody writes the picture while it is turned.
struct PixelView {
  const uint8_t* data = nullptr;
  size_t step = 0;
  int width = 0;
  int height = 0;
  int channels = 1;
};

/// Memory a turn reuses from call to call; owned by whoever turns.
struct TurnScratch {
  std::vector<uint8_t>
      strip;  ///< the last source row with room to read past it; the plain path's block averages
  cv::Mat sampled;  ///< the sampler's whole turned picture (fallback)
};

/// Writes the part `window` (in the turned picture's coordinates; it must lie
/// inside it and hold at least one pixel) of `source` turned by `turn` into
/// `destination`, whose first row and column are the window's and whose rows
/// are `destinationStep` bytes apart. The bytes are those of
/// cvGetQuadrangleSubPix with TurnMatrix (bilinear, border replicated).
/// Pictures of 1 and 3 channels take the exact kernel; others the sampler.
void TurnWindow(const PixelView& source, Turn turn, CvRect window, uint8_t* destination,
                size_t destinationStep, TurnScratch& scratch);

/// The same through the sampler alone, for any channel count: turns the
/// whole picture into scratch.sampled and copies the window out.
void SampleTurnWindow(const PixelView& source, Turn turn, CvRect window, uint8_t* destination,
                      size_t destinationStep, TurnScratch& scratch);

}  // namespace vessaro
