// SPDX-License-Identifier: LGPL-2.1-or-later
// Video format codes and the sizes that follow from them.
#pragma once

#include <cstdint>

#include <vessaro/CGVideo.h>  // the codes: tagVIDEO_FORMAT

namespace vessaro {

/// Bits per pixel of a video format code: 0 and 2 give 16, 1 gives 24, 3 gives
/// 15, 4 gives 32, 5 and 6 give 8, any other code 0.
int VideoFormatToRgb(int videoFormat);

/// The format code for a number of bits per pixel: 8 gives 6, 15 gives 3,
/// 16 gives 2, 24 gives 1, 32 gives 4, anything else -1.
int RgbToVideoFormat(int bitsPerPixel);

/// (bits + 7) / 8: 1, 2, 3 or 4 for the formats of the table, 0 outside it.
int BytesPerPixel(int videoFormat);

/// Bytes of one frame in the card's format: width x height x bytes per pixel.
int64_t FrameSize(int64_t width, int64_t height, int videoFormat);

/// Distance between two channels' snap areas: 2 x ((width x height x (bits + 7)) / 8).
/// Deliberately more than two frames (1.875 bytes a pixel at 8 bits); the card
/// layout of the original library, kept so static memory is laid out the same.
int64_t AreaStride(int64_t width, int64_t height, int videoFormat);

/// Bit count the frames are converted to in the frame buffer: 8 for the 8-bit
/// formats, 24 for every other code.
int ConvertedBitCount(int videoFormat);

/// Bytes of the frame buffer SetDispDesc allocates: one converted frame,
/// width x height x ConvertedBitCount / 8 (1 byte a pixel for the 8-bit
/// formats, 3 for all others). The snap areas in static memory are laid out
/// by AreaStride, not by this.
int64_t FrameBufferSize(int64_t width, int64_t height, int videoFormat);

}  // namespace vessaro
