// Video format codes as the simulated cards store frames, and the fixed sizes
// of the simulated camera picture. The formats themselves and their
// conversions are shared with the other SDK implementations (cgframe).
#pragma once

#include <cstddef>
#include <cstdint>

#include "FrameFormat.h"

namespace vessaro::cgsim {

using cgframe::BytesPerPixel;
using cgframe::FrameBytes;
using cgframe::IsKnownFormat;
using cgframe::kInputHeight;
using cgframe::kInputWidth;

/// Largest output window side a card accepts.
inline constexpr int kMaxWindowSide = 4096;
/// Most cards the simulator can hold (card numbers 1 to kMaxCards).
inline constexpr int kMaxCards = 16;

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

}  // namespace vessaro::cgsim
