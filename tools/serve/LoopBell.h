// SPDX-License-Identifier: LGPL-2.1-or-later
// Hands events from other threads (a feed's new frame, a finished reload) to
// the main loop: each ring sets a bit, and one idle source at a time calls
// the handler on the main loop with every bit rung since, so a hundred frames
// a second cost at most a hundred wake-ups, and fewer when they bunch.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace vessaro::serve {

class LoopBell {
 public:
  /// `onRing(bits)` runs on the thread of GLib's default main context.
  explicit LoopBell(std::function<void(unsigned bits)> onRing);
  /// Close().
  ~LoopBell();
  LoopBell(const LoopBell&) = delete;
  LoopBell& operator=(const LoopBell&) = delete;

  /// Sets `bit` (0 to 31) for the next call of the handler. Thread: any.
  void Ring(unsigned bit);
  /// From now on rings, and calls already on their way, do nothing.
  /// Thread: the main loop's.
  void Close();

 private:
  struct Shared {
    std::atomic<unsigned> pending{0};
    std::atomic<bool> open{true};
    std::function<void(unsigned)> onRing;
  };
  static int Dispatch(void* shared);
  /// Shared with the idle source on its way, which may outlive the bell.
  std::shared_ptr<Shared> shared_;
};

}  // namespace vessaro::serve
