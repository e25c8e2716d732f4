// SPDX-License-Identifier: LGPL-2.1-or-later
#include "JpegEncoder.h"

#include <turbojpeg.h>

namespace vessaro::serve {

JpegEncoder::JpegEncoder(int quality) : handle_(tjInitCompress()), quality_(quality) {}

JpegEncoder::~JpegEncoder() {
  tjFree(buffer_);
  if (handle_ != nullptr) tjDestroy(handle_);
}

bool JpegEncoder::Encode(const PictureView& picture, const unsigned char** jpeg, size_t* size,
                         std::string& problem) {
  if (handle_ == nullptr) {
    problem = "TurboJPEG could not start (no memory?)";
    return false;
  }
  // A picture with one sample per pixel is read as 8-bit grey and encoded without chroma; any
  // other sample count is read as B, G, R bytes and encoded 4:2:0.
  const bool grey = picture.samples == 1;
  const int subsampling = grey ? TJSAMP_GRAY : TJSAMP_420;
  // Sized for the worst case once per picture size, so that TurboJPEG never
  // reallocates it.
  const unsigned long needed = tjBufSize(picture.width, picture.height, subsampling);
  // tjBufSize reports a size it cannot handle as -1, which comes back as the largest unsigned
  // long.
  if (needed == static_cast<unsigned long>(-1)) {
    problem = "TurboJPEG refuses a picture of " + std::to_string(picture.width) + " x " +
              std::to_string(picture.height);
    return false;
  }
  // The buffer only grows, so a smaller picture reuses the larger buffer. If allocation fails,
  // capacity_ drops to 0 and the next call tries again.
  if (needed > capacity_) {
    tjFree(buffer_);
    buffer_ = tjAlloc(static_cast<int>(needed));
    capacity_ = buffer_ != nullptr ? needed : 0;
    if (buffer_ == nullptr) {
      problem = "no memory for a JPEG of " + std::to_string(needed) + " bytes";
      return false;
    }
  }
  // With TJFLAG_NOREALLOC, length goes in as the room in buffer_ and comes out as the JPEG's size.
  unsigned long length = capacity_;
  if (tjCompress2(handle_, picture.pixels, picture.width, picture.rowBytes, picture.height,
                  grey ? TJPF_GRAY : TJPF_BGR, &buffer_, &length, subsampling, quality_,
                  TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
    problem = std::string("TurboJPEG: ") + tjGetErrorStr2(handle_);
    return false;
  }
  *jpeg = buffer_;
  *size = length;
  return true;
}

}  // namespace vessaro::serve
