// SPDX-License-Identifier: LGPL-2.1-or-later
// KeepPicturesInHeap against glibc itself, each case in a fresh process (a
// death test run as its own program) so that nothing freed before has moved
// the allocator's thresholds. mallinfo2's hblks counts the blocks served by
// mmap; its arena the heap's bytes, which shrink when the heap is trimmed.
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PictureHeap.h"

namespace vessaro {
namespace {

// Four 24-bit pictures of 768 x 576: the released-after-each-call case.
constexpr size_t kPicture = size_t{768} * 576 * 3;
constexpr int kPictures = 4;

// Kept in a vector, so that the compiler cannot drop a malloc and free pair.
std::vector<void*> Pictures(int count = kPictures) {
  std::vector<void*> pictures;
  for (int i = 0; i < count; ++i) pictures.push_back(std::malloc(kPicture));
  return pictures;
}

void Release(std::vector<void*>& pictures) {
  for (void* picture : pictures) std::free(picture);
  pictures.clear();
}

// Ends the fresh process: 0 when `failure` is empty, else 1 after saying it.
[[noreturn]] void Finish(const std::string& failure) {
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  std::fflush(stderr);
  _exit(failure.empty() ? 0 : 1);
}

std::string Tuned() {
  if (KeepPicturesInHeap(kPicture * kPictures) != kPicture * kPictures * 3 / 2)
    return "no block freed for the first size";
  std::vector<void*> pictures = Pictures();
  if (mallinfo2().hblks != 0) return "pictures still served by mmap";
  Release(pictures);
  const size_t heap = mallinfo2().arena;
  if (heap < kPicture * kPictures) return "the heap was trimmed after the release";
  for (int call = 0; call < 5; ++call) {
    pictures = Pictures();
    Release(pictures);
  }
  if (mallinfo2().arena != heap) return "the heap moved over released calls";
  if (KeepPicturesInHeap(kPicture * kPictures) != 0) return "the same size again freed a block";
  if (KeepPicturesInHeap(kPicture) != 0) return "a smaller size freed a block";
  if (KeepPicturesInHeap(kPicture * 8) == 0) return "a larger size freed no block";
  return {};
}

std::string TurnedOff() {
  ::setenv(kMallocTuningVariable, "0", 1);
  if (KeepPicturesInHeap(kPicture * kPictures) != 0) return "a block was freed";
  std::vector<void*> picture = Pictures(1);
  if (mallinfo2().hblks != 1) return "the picture came from the heap: something was tuned";
  Release(picture);
  return {};
}

std::string HostSettingsStand() {
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  KeepPicturesInHeap(kPicture * kPictures);
  std::vector<void*> picture = Pictures(1);
  if (mallinfo2().hblks != 1) return "the host's threshold was raised";
  Release(picture);
  return {};
}

class PictureHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(PictureHeapTest, ReleasedPicturesStayInTheHeapAndLargerSizesRaiseItAgain) {
  EXPECT_EXIT(Finish(Tuned()), ::testing::ExitedWithCode(0), "");
}

TEST_F(PictureHeapTest, TheVariableTurnsItOff) {
  EXPECT_EXIT(Finish(TurnedOff()), ::testing::ExitedWithCode(0), "");
}

TEST_F(PictureHeapTest, AHostsOwnMalloptStands) {
  EXPECT_EXIT(Finish(HostSettingsStand()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vessaro
