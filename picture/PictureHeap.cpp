// SPDX-License-Identifier: LGPL-2.1-or-later
#include "PictureHeap.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vessaro {
namespace {

// glibc's largest dynamic mmap threshold on 64-bit systems
// (DEFAULT_MMAP_THRESHOLD_MAX); a larger block would not move it.
constexpr size_t kMaxThreshold = size_t{32} << 20;

std::mutex gMutex;      // guards gKeptBytes
size_t gKeptBytes = 0;  // the largest block freed so far

// Through volatile pointers, so that the compiler cannot drop the pair of
// calls as a block nobody uses.
void* (*volatile gAllocate)(size_t) = std::malloc;
void (*volatile gRelease)(void*) = std::free;

bool TuningOff() {
  const char* value = std::getenv(kMallocTuningVariable);
  return value != nullptr && std::strcmp(value, "0") == 0;
}

}  // namespace

size_t KeepPicturesInHeap(size_t callBytes) {
  if (callBytes == 0 || TuningOff()) return 0;
  size_t block = callBytes + callBytes / 2;
  if (block > kMaxThreshold) block = kMaxThreshold;
  std::lock_guard<std::mutex> lock(gMutex);
  if (block <= gKeptBytes) return 0;
  gKeptBytes = block;
  gRelease(gAllocate(block));
  return block;
}

}  // namespace vessaro
