// SPDX-License-Identifier: LGPL-2.1-or-later
// One exact turn as the kernels take it, where its pixels come from, and the
// two ways of making it: the SIMD kernels of the widest instruction set this
// processor runs (TurnKernels.cpp), and the plain C++ path they fall back on
// for windows too small for their tiles (TurnPlain.cpp). Both give the same
// bytes for every window; PictureTurn.h is the contract.
//
// Threads: any; nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PictureTurn.h"

namespace vessaro {

/// `window` of `source` (1 or 3 channels) turned by `turn`, written into
/// `destination` (the window's first pixel, rows `destinationStep` apart).
struct TurnJob {
  PixelView source;
  Turn turn = Turn::kHalf;
  CvRect window{};  ///< in the turned picture; inside it, at least one pixel
  uint8_t* destination = nullptr;
  size_t destinationStep = 0;
};

/// The block averages a window is made of: those at source rows
/// [top, bottom) and columns [left, right).
struct SourceRect {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

inline SourceRect SourceRectOf(const TurnJob& job) {
  const int W = job.source.width;
  const int H = job.source.height;
  const CvRect& w = job.window;
  switch (job.turn) {
    case Turn::kClockwise:  // turned (x, y) from source row H - 1 - x, column y
      return {H - w.x - w.width, H - w.x, w.y, w.y + w.height};
    case Turn::kAnticlockwise:  // from source row x, column W - 1 - y
      return {w.x, w.x + w.width, W - w.y - w.height, W - w.y};
    case Turn::kHalf:  // from source row H - 1 - y, column W - 1 - x
    default:
      return {H - w.y - w.height, H - w.y, W - w.x - w.width, W - w.x};
  }
}

/// The plain path: any job, with no SIMD. `strip` is its scratch.
void TurnPlain(const TurnJob& job, std::vector<uint8_t>& strip);

/// The kernels of the widest instruction set this processor runs (or the one
/// ForceSimdTarget chose). `scratch` holds a copy of the last source row.
void TurnSimd(const TurnJob& job, std::vector<uint8_t>& scratch);

/// The instruction set TurnSimd runs on now (SimdTarget::bits), for the tests.
int64_t TurnSimdTarget();

}  // namespace vessaro
