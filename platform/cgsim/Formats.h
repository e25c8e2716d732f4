// Video format codes as the simulated cards store frames, and the fixed sizes
// of the simulated camera picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vessaro::cgsim {

/// The camera picture every card sees, before the input window picks a part.
inline constexpr int kInputWidth = 768;
inline constexpr int kInputHeight = 576;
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

/// True for the codes of tagVIDEO_FORMAT (0 to 6).
bool IsKnownFormat(int format);

/// Bytes one pixel takes in static memory: 1 for 5 and 6, 2 for 0, 2 and 3,
/// 3 for 1, 4 for 4; 0 for an unknown code.
int BytesPerPixel(int format);

/// Bytes of one frame: width x height x BytesPerPixel(format), 0 for an
/// unknown format or a size below 1.
int64_t FrameBytes(int64_t width, int64_t height, int format);

}  // namespace vessaro::cgsim
