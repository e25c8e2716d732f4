// SPDX-License-Identifier: LGPL-2.1-or-later
// The cards' static memory: one byte-addressed space that all cards snap
// into, the locks the host takes on ranges of it, and what was captured where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <vessaro/CGVideo.h>

namespace vessaro::cgframe {

/// What the last frame written at a slot start looks like.
struct CapturedFrame {
  int format = 0;
  int width = 0;
  int height = 0;
  int64_t bytes = 0;
};

/// Where a source address lies in static memory.
struct SourceInfo {
  int64_t offset = 0;     ///< byte offset of the address
  int64_t available = 0;  ///< bytes from there to the end of the memory
  bool captured = false;  ///< a frame was captured starting exactly there
  CapturedFrame frame;    ///< that frame, when `captured`
};

/// Thread-safe; every member may be called from any thread.
///
/// The bytes themselves are not guarded: a card writes a frame slot only from
/// its own snap thread, before the callback for that slot and never while it
/// runs; other readers must keep to that schedule (read a slot inside that
/// card's callback, or after CGSimDeliverFrames returned).
class StaticMemory {
 public:
  /// Largest size: offsets and lengths of the SDK calls are ints.
  static constexpr size_t kMaxBytes = 0x7fffffff;

  explicit StaticMemory(size_t bytes);

  size_t size() const;

  /// Zeroes the memory and forgets every lock, reservation and captured frame.
  void Reset();
  /// New size (cut to kMaxBytes), contents zero. False, and nothing changes,
  /// while a range is locked, a card snaps, or the memory cannot be had.
  bool Resize(size_t bytes);

  /// CGStaticMemLock / CGStaticMemUnlock.
  int Lock(int offset, int length, HCGMEM* handle, void** address);
  int Unlock(HCGMEM handle);

  /// A card starts snapping into [offset, offset + bytes): CG_ERR_STATIC_MEMORY
  /// when that does not fit. While any reservation stands the memory keeps
  /// its size and place. Pair with Release.
  int Reserve(int64_t offset, int64_t bytes);
  void Release();

  /// Address of byte `offset` for a card that holds a reservation covering it.
  uint8_t* At(int64_t offset);

  /// Notes that a frame was written at `offset`; frames noted before that
  /// overlap it are forgotten.
  void NoteFrame(int64_t offset, const CapturedFrame& frame);

  /// Locates `address`. False when it is not inside the memory.
  bool Locate(const void* address, SourceInfo& info) const;

 private:
  struct LockedRange {
    HCGMEM handle;
    int offset;
    int length;
  };
  struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  using Bytes = std::unique_ptr<uint8_t, FreeBytes>;
  static Bytes Allocate(size_t bytes);

  // Guards every member below. Taken after a card's mutex, never before;
  // nothing else is locked while it is held.
  mutable std::mutex mutex_;
  Bytes base_;
  size_t size_ = 0;
  std::vector<LockedRange> locks_;
  HCGMEM lastHandle_ = 0;
  int reservations_ = 0;
  std::map<int64_t, CapturedFrame> frames_;  // by slot start
};

}  // namespace vessaro::cgframe
