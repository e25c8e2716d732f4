// SPDX-License-Identifier: LGPL-2.1-or-later
#include "PicturePool.h"

namespace vessaro::gst {

struct PicturePool::Lease {
  // Weak, so a buffer still downstream does not keep the pool alive.
  std::weak_ptr<PicturePool> pool;
  IplImage* picture;  ///< owned while lent
};

PicturePool::~PicturePool() {
  for (IplImage* picture : free_) cvReleaseImage(&picture);
}

IplImage* PicturePool::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Null tells the caller to get a new picture.
  if (free_.empty()) return nullptr;
  IplImage* picture = free_.back();
  free_.pop_back();
  return picture;
}

GstBuffer* PicturePool::Lend(IplImage* picture) {
  // weak_from_this needs the pool to be owned by a shared_ptr. Otherwise the weak pointer is empty
  // and every returned picture is released.
  auto* lease = new Lease{weak_from_this(), picture};
  // The size includes row padding: for example, 3 rows with a widthStep of 12 give 36 bytes.
  const gsize size = static_cast<gsize>(picture->widthStep) * static_cast<gsize>(picture->height);
  return gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), picture->imageData, size, 0,
                                     size, lease, Return);
}

// Called when the buffer's memory is freed, on whichever thread drops it last.
void PicturePool::Return(gpointer data) {
  // The unique_ptr frees the lease on every path.
  std::unique_ptr<Lease> lease(static_cast<Lease*>(data));
  if (auto pool = lease->pool.lock()) {
    std::lock_guard<std::mutex> lock(pool->mutex_);
    // Once mostKept_ pictures are kept, further returns are released, and with 0 none is kept.
    if (pool->free_.size() < pool->mostKept_) {
      pool->free_.push_back(lease->picture);
      return;
    }
  }
  cvReleaseImage(&lease->picture);
}

}  // namespace vessaro::gst
