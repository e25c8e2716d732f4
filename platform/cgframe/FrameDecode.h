// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading a frame stored in a card's video format back as 8-bit grey or
// 24-bit B, G, R: the work of CGDataTransform.
#pragma once

#include <cstdint>

namespace vessaro::cgframe {

/// Converts `width` x `height` pixels stored at `source` in card format
/// `format` into `dest` at `bitCount` 8 (grey, full range) or 24 (B, G, R),
/// rows without padding, top-down when `topDown`, else bottom-up.
/// Grey from colour uses OpenCV's BGR to grey weights; LIMIT8 and YUV luma
/// are stretched from 16-235 to 0-255; YUV 4:2:2 is decoded with BT.601.
/// Same-layout cases (ALL8 to 8, RGB888 to 24) are a plain copy.
/// `source` and `dest` must not overlap. No allocation. Thread: any.
/// Returns false (and writes nothing) for an unknown format or bit count.
bool DecodeFrame(const uint8_t* source, int format, int width, int height, int bitCount,
                 bool topDown, uint8_t* dest);

}  // namespace vessaro::cgframe
