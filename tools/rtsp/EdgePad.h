// SPDX-License-Identifier: LGPL-2.1-or-later
// Pictures grown to whole 8 x 8 blocks with their own edge pixels. RTP's JPEG
// payload (RFC 2435) carries a picture's size in blocks of 8 pixels only, so
// a picture of 556 x 748 reaches every client as 560 x 752; the columns and
// rows it gains must hold something clean, and the picture's last column and
// row repeated are what the eye expects and the encoder codes cheaply.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vessaro::rtsp {

/// `size` rounded up to a whole number of blocks of `block` pixels: 8 for
/// JPEG over RTP, 2 for H.264's 4:2:0 pictures, which x264 takes only with
/// even sizes.
constexpr int WholeBlocks(int size, int block = 8) { return (size + block - 1) / block * block; }

/// A packed picture: `width` x `height` pixels of `pixelBytes` bytes, rows
/// `stride` bytes apart.
struct PackedPicture {
  uint8_t* data;
  int width;
  int height;
  int pixelBytes;
  size_t stride;
};

/// Copies `from` into the top-left corner of `to` and fills the rest of `to`
/// with `from`'s last column (to the right) and last row (below, the corner
/// with the last pixel). `to` is at least as large as `from`, with the same
/// pixel size; neither is empty. Thread: any.
void PadWithEdges(const PackedPicture& from, const PackedPicture& to);

}  // namespace vessaro::rtsp
