// SPDX-License-Identifier: LGPL-2.1-or-later
// The card video formats as frames lie in static memory (the layouts
// documented on tagVIDEO_FORMAT in <vessaro/CGVideo.h>), and the camera
// picture every card's input window is a part of. Shared by the SDK
// implementations, so that their frames have the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vessaro::cgframe {

/// The camera picture a card sees, before the input window picks a part.
inline constexpr int kInputWidth = 768;
inline constexpr int kInputHeight = 576;

/// True for the codes of tagVIDEO_FORMAT (0 to 6).
bool IsKnownFormat(int format);

/// Bytes one pixel takes in static memory: 1 for 5 and 6, 2 for 0, 2 and 3,
/// 3 for 1, 4 for 4; 0 for an unknown code.
int BytesPerPixel(int format);

/// Bytes of one frame: width x height x BytesPerPixel(format), 0 for an
/// unknown format or a size below 1.
int64_t FrameBytes(int64_t width, int64_t height, int format);

}  // namespace vessaro::cgframe
