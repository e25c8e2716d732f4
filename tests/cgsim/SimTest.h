// SPDX-License-Identifier: LGPL-2.1-or-later
// Shared by the simulator's tests: a fixture that owns a fresh simulator, and
// a snap callback that records what it is given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <vessaro/CGSim.h>
#include <vessaro/CGVidEx.h>

namespace cgsim_test {

/// Lines of the simulator's trace, without their "\n".
inline std::vector<std::string> TraceLines() {
  std::vector<std::string> lines;
  std::istringstream in(CGSimTrace());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// Records every callback it gets; pass its address as the context.
struct Recorder {
  struct Call {
    tagSANP_INFO info;
    std::thread::id thread;
  };
  mutable std::mutex mutex;  // guards calls
  std::condition_variable changed;
  std::vector<Call> calls;

  static int Callback(tagSANP_INFO* info) {
    auto* self = static_cast<Recorder*>(info->context);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->calls.push_back({*info, std::this_thread::get_id()});
    }
    self->changed.notify_all();
    return 1;
  }
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex);
    return calls.size();
  }
  /// Waits (up to a generous limit) until at least `count` callbacks came.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return calls.size() >= count; });
  }
};

/// Every test starts and ends with a reset simulator of four cards (frames
/// on request only, trace on and empty, 64 MiB of static memory: a reset
/// keeps the size a test may have changed); the reset at the end joins the
/// snap threads before a test's callbacks and buffers go away.
class SimTest : public ::testing::Test {
 protected:
  static constexpr size_t kMemory = size_t{64} << 20;
  void SetUp() override {
    CGSimReset(4);
    CGSimSetStaticMemorySize(kMemory);
  }
  void TearDown() override { CGSimReset(4); }

  /// Opens card `number`; fails the test when it does not open.
  static HCG Open(int number) {
    HCG handle = 0;
    EXPECT_EQ(BeginCGCard(number, &handle), CG_OK) << "card " << number;
    return handle;
  }

  /// Programs format and output window, registers `recorder` and starts two
  /// slots at `offset`.
  static int Start(HCG handle, Recorder& recorder, int format, int width, int height,
                   int offset = 0, int slots = 2) {
    EXPECT_EQ(CGSetVideoFormat(handle, format), CG_OK);
    EXPECT_EQ(CGSetOutputWindow(handle, 0, 0, width, height), CG_OK);
    EXPECT_EQ(CGOpenSnapEx(handle, &Recorder::Callback, &recorder), CG_OK);
    return CGStartSnapEx(handle, offset, 1, slots);
  }

  /// Copies `length` bytes of static memory from `offset`.
  static std::vector<uint8_t> ReadMemory(int offset, int length) {
    HCGMEM memory = 0;
    void* address = nullptr;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(CGStaticMemLock(offset, length, &memory, &address), CG_OK);
    if (address) {
      const auto* p = static_cast<const uint8_t*>(address);
      bytes.assign(p, p + length);
      CGStaticMemUnlock(memory);
    }
    return bytes;
  }
};

}  // namespace cgsim_test
