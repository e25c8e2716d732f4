// SPDX-License-Identifier: LGPL-2.1-or-later
// A way to end one thread's WaitFrameInfo at once, without stopping the cards
// and without waking anyone else: the token a host passes to its waits and
// cancels from another thread (a pipeline that flushes, a consumer told to
// quit while other consumers of the same capture object go on).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

/// One waiter's cancel token. The host owns it and passes it to
/// WaitFrameInfo; Cancel on any thread makes the wait that uses it return 0
/// at once, and every later wait with it return 0 at once, until Reset.
/// Waits of other threads, on the same channel or any other, go on; the
/// cards are not touched. One wait at a time may use a token.
///
/// Header-only: both generation libraries and the host compile the same
/// code, so a token works with either library and crosses no library's
/// exported symbols.
class VessaroWaitCancel {
 public:
  VessaroWaitCancel() = default;
  VessaroWaitCancel(const VessaroWaitCancel&) = delete;
  VessaroWaitCancel& operator=(const VessaroWaitCancel&) = delete;

  /// Ends the wait using the token now (it returns 0), and makes later
  /// waits with it return 0 at once until Reset. Never waits for the waiter.
  /// Thread: any; never from a message handler.
  void Cancel() {
    cancelled_.store(true);
    std::lock_guard<std::mutex> lock(mutex_);
    if (wake_) wake_(sleepingOn_.get());
  }
  /// Lets waits with the token sleep again. Thread: any.
  void Reset() { cancelled_.store(false); }
  /// True between Cancel and Reset. Thread: any.
  bool IsCancelled() const { return cancelled_.load(); }

  // --- The library's side: what WaitFrameInfo does with the token -----------

  /// A wait is about to sleep on `block`; Cancel calls `wake(block)` until
  /// Leave (under the token's lock, so the block stays alive and `wake` may
  /// take the block's own lock; the waiter never holds that lock while it
  /// calls Enter or Leave). False, registering nothing, when the token is
  /// cancelled. The waiter checks IsCancelled again under its block's lock
  /// before each sleep. Thread: the waiter's.
  bool Enter(std::shared_ptr<void> block, void (*wake)(void* block)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_.load()) return false;
    sleepingOn_ = std::move(block);
    wake_ = wake;
    return true;
  }
  /// The wait is over: Cancel calls nothing any more. Thread: the waiter's.
  void Leave() {
    std::shared_ptr<void> block;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      block.swap(sleepingOn_);
      wake_ = nullptr;
    }
  }

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;                     ///< guards sleepingOn_ and wake_
  std::shared_ptr<void> sleepingOn_;     ///< what the wait using the token sleeps on
  void (*wake_)(void* block) = nullptr;  ///< wakes the sleepers of sleepingOn_
};
