// SPDX-License-Identifier: LGPL-2.1-or-later
// OpenCV pictures lent to GstBuffers: a buffer wraps a picture's pixels, and
// the picture comes back to the pool when the buffer is freed, to be filled
// in place again. So the library writes each frame straight into memory the
// buffer hands downstream (one copy), and no frame needs new memory.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <gst/gst.h>
#include <opencv2/core/core_c.h>

namespace vessaro::gst {

class PicturePool : public std::enable_shared_from_this<PicturePool> {
 public:
  /// Keeps up to `mostKept` pictures that came back; 0 for a generation that
  /// never refills a picture in place (1: MergeImage makes a new one each
  /// time), whose pictures are released as soon as their buffers are.
  explicit PicturePool(size_t mostKept) : mostKept_(mostKept) {}
  /// Releases the pictures it keeps; pictures lent out come back to nobody
  /// and are released with their buffers.
  ~PicturePool();
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;

  /// A picture that came back (the caller's now, a cvCreateImage picture), or
  /// null when none is there. Thread: any.
  IplImage* Take();
  /// A buffer over `picture`'s pixels (widthStep x height bytes), taking the
  /// picture; when the buffer is freed the picture comes back to the pool
  /// (or is released when the pool is gone or full). Thread: any.
  GstBuffer* Lend(IplImage* picture);

 private:
  struct Lease;
  static void Return(gpointer lease);

  const size_t mostKept_;
  std::mutex mutex_;             ///< guards free_
  std::vector<IplImage*> free_;  ///< owned pictures ready to be filled again
};

}  // namespace vessaro::gst
