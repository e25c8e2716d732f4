// SPDX-License-Identifier: LGPL-2.1-or-later
// A channel's JPEG encoder: libjpeg-turbo's TurboJPEG API, straight from the
// picture's 8-bit grey or B, G, R rows, into a buffer of its own that is
// reused from frame to frame. One per feed thread.
#pragma once

#include <stddef.h>

#include <string>

#include "Capture.h"

namespace vessaro::serve {

class JpegEncoder {
 public:
  /// `quality` 1 to 100.
  explicit JpegEncoder(int quality);
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  /// Encodes `picture`; the JPEG is at `*jpeg`, `*size` bytes, until the next
  /// call. False with `problem` saying why (no memory, a picture TurboJPEG
  /// refuses). Grey pictures give grey JPEGs, colour ones 4:2:0.
  /// Thread: the owner's.
  bool Encode(const PictureView& picture, const unsigned char** jpeg, size_t* size,
              std::string& problem);

 private:
  void* handle_ = nullptr;            ///< tjhandle; owned
  unsigned char* buffer_ = nullptr;   ///< tjAlloc'd, tjBufSize of the last picture; owned
  unsigned long capacity_ = 0;
  const int quality_;
};

}  // namespace vessaro::serve
