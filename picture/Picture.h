// SPDX-License-Identifier: LGPL-2.1-or-later
// The pictures both generations hand out: 8-bit OpenCV images made with
// OpenCV's allocator, owned inside the library until the host gets them.
#pragma once

#include <memory>

#include <opencv2/core/core_c.h>

namespace vessaro {

/// Releases a picture with OpenCV's allocator.
struct ImageReleaser {
  void operator()(IplImage* image) const { cvReleaseImage(&image); }
};
/// A picture owned by the library until it is handed to the host (release()).
using ImagePtr = std::unique_ptr<IplImage, ImageReleaser>;

/// cvCreateImage (8-bit depth) without its leak: when the pixels cannot be
/// had, cvCreateImage throws after making the header and never frees it.
/// Here the header is owned before the pixels are asked for.
inline ImagePtr NewImage(CvSize size, int channels) {
  ImagePtr image(cvCreateImageHeader(size, IPL_DEPTH_8U, channels));
  cvCreateData(image.get());
  return image;
}

}  // namespace vessaro
