// SPDX-License-Identifier: LGPL-2.1-or-later
#include "EncodedFrame.h"

#include <cstdio>
#include <cstring>

namespace vessaro::serve {

std::shared_ptr<const EncodedFrame> MakeEncodedFrame(const unsigned char* jpeg, size_t size,
                                                     const VessaroFrameInfo& info, int width,
                                                     int height) {
  char head[160];
  const int headLength = std::snprintf(
      head, sizeof head,
      "--%s\r\nContent-Type: image/jpeg\r\nContent-Length: %zu\r\nX-Frame-Number: %lld\r\n\r\n",
      kMjpegBoundary, size, static_cast<long long>(info.frameNumber));
  const size_t offset = static_cast<size_t>(headLength);
  // The 2 is the line end after the JPEG that closes the part before the next boundary.
  const size_t total = offset + size + 2;
  auto* bytes = static_cast<unsigned char*>(g_malloc(total));
  std::memcpy(bytes, head, offset);
  std::memcpy(bytes + offset, jpeg, size);
  std::memcpy(bytes + offset + size, "\r\n", 2);
  // g_bytes_new_take adopts the g_malloc buffer without copying; the frame's destructor drops that
  // one reference.
  return std::make_shared<const EncodedFrame>(g_bytes_new_take(bytes, total), offset, size, info,
                                              width, height);
}

GBytes* JpegBytes(const EncodedFrame& frame) {
  // A slice that refers to the part's memory instead of copying it, keeping the whole part alive
  // while held.
  return g_bytes_new_from_bytes(frame.part, frame.jpegOffset, frame.jpegSize);
}

}  // namespace vessaro::serve
