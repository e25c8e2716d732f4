// SPDX-License-Identifier: LGPL-2.1-or-later
#include "DataTransform.h"

#include <cstdint>

#include "FrameDecode.h"
#include "FrameFormat.h"

namespace vessaro::cgframe {
namespace {

// Byte ranges [a, a + aBytes) and [b, b + bBytes) share a byte when each starts before the other
// ends; ranges that only touch, such as 50 bytes at 100 and any range at 150, do not count.
bool Overlap(const void* a, int64_t aBytes, const void* b, int64_t bBytes) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + static_cast<uintptr_t>(bBytes) && pb < pa + static_cast<uintptr_t>(aBytes);
}

}  // namespace

int TransformFrame(const StaticMemory& memory, void* destination, const void* source, int width,
                   int height, int bitCount, int flag) {
  // Arguments are checked before the bit count, so a null pointer with bitCount 16 gives
  // CG_ERR_INVALID_ARGUMENT, not CG_ERR_FORMAT.
  if (!destination || !source || width < 1 || height < 1 || (flag != 0 && flag != 1))
    return CG_ERR_INVALID_ARGUMENT;
  if (bitCount != 8 && bitCount != 24) return CG_ERR_FORMAT;
  SourceInfo where;
  if (!memory.Locate(source, where)) return CG_ERR_MEMORY_RANGE;
  // The card's format of the frame captured there; elsewhere the bytes are
  // taken to be in the destination's layout already.
  const int format = where.captured ? where.frame.format
                                    : (bitCount == 8 ? VIDEO_FORMAT_ALL8 : VIDEO_FORMAT_RGB888);
  const int64_t sourceBytes = FrameBytes(width, height, format);
  // The frame must fit in the bytes Locate reports from `source` onward; a 768 x 576 YUV422 frame
  // needs 884736 of them.
  if (sourceBytes > where.available) return CG_ERR_MEMORY_RANGE;
  const int64_t destinationBytes = int64_t{width} * height * (bitCount / 8);
  // Each side is measured in its own layout: the source in its format's size, the destination at
  // bitCount / 8 bytes a pixel.
  if (Overlap(destination, destinationBytes, source, sourceBytes)) return CG_ERR_INVALID_ARGUMENT;
  DecodeFrame(static_cast<const uint8_t*>(source), format, width, height, bitCount, flag == 1,
              static_cast<uint8_t*>(destination));
  return CG_OK;
}

}  // namespace vessaro::cgframe
