// SPDX-License-Identifier: LGPL-2.1-or-later
#include "StaticMemory.h"

#include <algorithm>
#include <cstring>

namespace vessaro::cgframe {

// Asking for at least one byte means a size of 0 still yields a non-null block, so a null result
// means only that the allocation failed.
StaticMemory::Bytes StaticMemory::Allocate(size_t bytes) {
  // calloc hands out zeroed pages lazily: untouched memory costs nothing.
  return Bytes(static_cast<uint8_t*>(std::calloc(std::max<size_t>(bytes, 1), 1)));
}

StaticMemory::StaticMemory(size_t bytes) {
  size_ = std::min(bytes, kMaxBytes);
  base_ = Allocate(size_);
  // When the allocation fails the size stays 0, so every later range check in Lock, Reserve and
  // Locate rejects the request.
  if (!base_) size_ = 0;
}

size_t StaticMemory::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}

void StaticMemory::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A fresh block is preferred; if none can be had, the old block is zeroed in place. lastHandle_
  // keeps counting across a reset, so a handle issued before the reset now gets CG_ERR_NOT_LOCKED.
  Bytes fresh = Allocate(size_);
  if (fresh) {
    base_ = std::move(fresh);
  } else if (base_) {
    std::memset(base_.get(), 0, size_);
  }
  locks_.clear();
  reservations_ = 0;
  frames_.clear();
}

bool StaticMemory::Resize(size_t bytes) {
  bytes = std::min(bytes, kMaxBytes);
  std::lock_guard<std::mutex> lock(mutex_);
  // Locks and reservations hold addresses into base_; replacing the block would leave those
  // addresses pointing at freed memory.
  if (!locks_.empty() || reservations_ > 0) return false;
  Bytes fresh = Allocate(bytes);
  if (!fresh) return false;
  base_ = std::move(fresh);
  size_ = bytes;
  frames_.clear();
  return true;
}

int StaticMemory::Lock(int offset, int length, HCGMEM* handle, void** address) {
  if (!handle || !address) return CG_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  // The sum is formed in 64 bits, so an offset near 0x7fffffff plus a length cannot wrap. A zero
  // length at offset == size_ is accepted.
  if (offset < 0 || length < 0 ||
      static_cast<int64_t>(offset) + length > static_cast<int64_t>(size_))
    return CG_ERR_MEMORY_RANGE;
  // Handle 0 is skipped when the counter wraps, so a handle of 0 is never handed out.
  if (++lastHandle_ == 0) ++lastHandle_;
  locks_.push_back({lastHandle_, offset, length});
  *handle = lastHandle_;
  *address = base_.get() + offset;
  return CG_OK;
}

int StaticMemory::Unlock(HCGMEM handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(locks_.begin(), locks_.end(),
                         [handle](const LockedRange& r) { return r.handle == handle; });
  // The found entry is removed by moving the last entry into its place, so the order of locks_ is
  // not kept.
  if (it == locks_.end()) return CG_ERR_NOT_LOCKED;
  *it = locks_.back();
  locks_.pop_back();
  return CG_OK;
}

int StaticMemory::Reserve(int64_t offset, int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (offset < 0 || bytes < 0 || offset + bytes > static_cast<int64_t>(size_))
    return CG_ERR_STATIC_MEMORY;
  // Only a count is kept, not the range, so Release needs no arguments and overlapping
  // reservations are not refused.
  ++reservations_;
  return CG_OK;
}

void StaticMemory::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A Release with no reservation standing leaves the count at 0.
  if (reservations_ > 0) --reservations_;
}

uint8_t* StaticMemory::At(int64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  // There is no range check here; the reservation the caller holds is what keeps `offset` inside
  // the memory.
  return base_.get() + offset;
}

void StaticMemory::NoteFrame(int64_t offset, const CapturedFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = frames_.find(offset);
  // If a frame of the same length already starts here, it covers the same bytes, and since noted
  // frames never overlap, no other frame can overlap the new one.
  if (it != frames_.end() && it->second.bytes == frame.bytes) {
    it->second = frame;  // the steady case: same slot, same size
    return;
  }
  // Forget frames this one overwrote (the noted frames never overlap).
  const int64_t end = offset + frame.bytes;
  // lower_bound finds the first frame starting at or after `offset`, and only the frame just
  // before it can reach in from the left. For example, a frame at 0 of 100 bytes is erased when a
  // frame is noted at 50. A frame at `offset` with a different length is erased by the loop below.
  it = frames_.lower_bound(offset);
  if (it != frames_.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second.bytes > offset) frames_.erase(before);
  }
  while (it != frames_.end() && it->first < end) it = frames_.erase(it);
  frames_.emplace(offset, frame);
}

bool StaticMemory::Locate(const void* address, SourceInfo& info) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto p = reinterpret_cast<uintptr_t>(address);
  const auto begin = reinterpret_cast<uintptr_t>(base_.get());
  // The address must lie in [begin, begin + size_).
  if (!base_ || p < begin || p >= begin + size_) return false;
  info.offset = static_cast<int64_t>(p - begin);
  info.available = static_cast<int64_t>(size_) - info.offset;
  // `captured` is true only when the address is exactly a slot start; an address inside a frame
  // reports false.
  auto it = frames_.find(info.offset);
  info.captured = it != frames_.end();
  if (info.captured) info.frame = it->second;
  return true;
}

}  // namespace vessaro::cgframe
