// SPDX-License-Identifier: LGPL-2.1-or-later
// One frame of a channel, encoded once for all its clients: the JPEG inside
// the MJPEG part that every stream client is sent as it is, and the figures
// of the frame. Immutable once made, shared by reference (the feed holds the
// newest, each client at most the one it is being sent).
#pragma once

#include <stddef.h>

#include <memory>

#include <glib.h>

#include <vessaro/FrameInfo.h>

namespace vessaro::serve {

/// The boundary between the parts of an MJPEG stream
/// (multipart/x-mixed-replace;boundary=...).
inline constexpr char kMjpegBoundary[] = "vessaroframe";

struct EncodedFrame {
  /// Takes `part` (one reference).
  EncodedFrame(GBytes* part, size_t jpegOffset, size_t jpegSize, const VessaroFrameInfo& info,
               int width, int height)
      : part(part), jpegOffset(jpegOffset), jpegSize(jpegSize), info(info), width(width),
        height(height) {}
  ~EncodedFrame() { g_bytes_unref(part); }
  EncodedFrame(const EncodedFrame&) = delete;
  EncodedFrame& operator=(const EncodedFrame&) = delete;

  /// "--boundary", the part's headers, the JPEG and a line end: what a
  /// stream client is sent for this frame. Owned.
  GBytes* const part;
  const size_t jpegOffset;  ///< where the JPEG starts in `part`
  const size_t jpegSize;
  const VessaroFrameInfo info;  ///< the frame the picture holds
  const int width;
  const int height;
};

/// A new frame around a copy of the JPEG `jpeg`. Thread: any.
std::shared_ptr<const EncodedFrame> MakeEncodedFrame(const unsigned char* jpeg, size_t size,
                                                     const VessaroFrameInfo& info, int width,
                                                     int height);

/// A new reference to the JPEG alone, for a snapshot. Thread: any.
GBytes* JpegBytes(const EncodedFrame& frame);

}  // namespace vessaro::serve
