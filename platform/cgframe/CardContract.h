// SPDX-License-Identifier: LGPL-2.1-or-later
// The rules of the card contract that every SDK implementation keeps the same
// way: how many cards, what a handle is, which windows and adjustments a card
// accepts. Each SDK keeps only its device side.
#pragma once

#include <cstdint>

#include <vessaro/CGVideo.h>

#include "FrameFormat.h"

namespace vessaro::cgframe {

/// Most cards (card numbers 1 to kMaxCards).
inline constexpr int kMaxCards = 16;
/// Largest output window side a card accepts.
inline constexpr int kMaxWindowSide = 4096;

/// A capture window: position and size in pixels.
struct Window {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Window& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool operator!=(const Window& o) const { return !(*this == o); }
};

/// A card handle is (serial << kHandleCardBits) | card number, the serial
/// counting the card's opens from 1: every open gets a new handle, 0 is
/// never one, and a handle tells its card number without a lookup.
inline constexpr int kHandleCardBits = 5;
static_assert(kMaxCards < (1 << kHandleCardBits), "card numbers must fit the handle");
inline HCG MakeHandle(uint32_t serial, int cardNumber) {
  return (serial << kHandleCardBits) | static_cast<uint32_t>(cardNumber);
}
inline int CardNumberOfHandle(HCG handle) {
  return static_cast<int>(handle & ((1u << kHandleCardBits) - 1));
}
inline uint32_t SerialOfHandle(HCG handle) { return handle >> kHandleCardBits; }

/// CGSetInputWindow: a window inside the 768 x 576 camera picture.
inline bool ValidInputWindow(const Window& w) {
  return w.x >= 0 && w.y >= 0 && w.width >= 1 && w.height >= 1 && w.x <= kInputWidth - w.width &&
         w.y <= kInputHeight - w.height;
}

/// CGSetOutputWindow: any size from 1 to kMaxWindowSide a side.
inline bool ValidOutputWindow(const Window& w) {
  return w.x >= 0 && w.y >= 0 && w.width >= 1 && w.height >= 1 && w.width <= kMaxWindowSide &&
         w.height <= kMaxWindowSide;
}

/// CGAdjustVideo: one of the four items, a value from 0 to 255.
inline bool ValidAdjustment(int item, int value) {
  return item >= CG_ADJUST_BRIGHTNESS && item <= CG_ADJUST_SATURATION && value >= 0 && value <= 255;
}

/// CGSetVideoFormat on a card's program: a known format, and no change of
/// it while the card snaps (its slots are sized for the old one). `Program`
/// has an int videoFormat.
template <class Program>
int SetVideoFormat(Program& program, bool snapping, int format) {
  if (!IsKnownFormat(format)) return CG_ERR_FORMAT;
  if (snapping && program.videoFormat != format) return CG_ERR_SNAP_RUNNING;
  program.videoFormat = format;
  return CG_OK;
}

/// CGSetInputWindow and CGSetOutputWindow on a card's program: a valid
/// window, and no change of it while the card snaps. `Program` has Window
/// members input and output.
template <class Program>
int SetWindow(Program& program, bool snapping, bool input, const Window& window) {
  if (!(input ? ValidInputWindow(window) : ValidOutputWindow(window)))
    return CG_ERR_INVALID_ARGUMENT;
  Window& stored = input ? program.input : program.output;
  if (snapping && stored != window) return CG_ERR_SNAP_RUNNING;
  stored = window;
  return CG_OK;
}

}  // namespace vessaro::cgframe
