// SPDX-License-Identifier: LGPL-2.1-or-later
// The turns of a capture's calls (Capture.h): picture calls of different
// channels run at once, a control call runs alone. A control call that comes
// waits for the picture calls under way and lets no new one start, so a
// steady stream of pictures never keeps the owner from stopping or reloading
// (a reader-preferring std::shared_mutex would).
#pragma once

#include <condition_variable>
#include <mutex>

namespace vessaro::host {

class CallGate {
 public:
  /// Held by a picture call for its length.
  class Picture {
   public:
    explicit Picture(CallGate& gate) : gate_(gate) {
      std::unique_lock<std::mutex> lock(gate_.mutex_);
      gate_.changed_.wait(lock, [this] { return !gate_.control_ && gate_.controlsWaiting_ == 0; });
      ++gate_.pictures_;
    }
    ~Picture() {
      std::lock_guard<std::mutex> lock(gate_.mutex_);
      if (--gate_.pictures_ == 0) gate_.changed_.notify_all();
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

   private:
    CallGate& gate_;
  };

  /// Held by a control call for its length.
  class Control {
   public:
    explicit Control(CallGate& gate) : gate_(gate) {
      std::unique_lock<std::mutex> lock(gate_.mutex_);
      ++gate_.controlsWaiting_;
      gate_.changed_.wait(lock, [this] { return !gate_.control_ && gate_.pictures_ == 0; });
      --gate_.controlsWaiting_;
      gate_.control_ = true;
    }
    ~Control() {
      std::lock_guard<std::mutex> lock(gate_.mutex_);
      gate_.control_ = false;
      gate_.changed_.notify_all();
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

   private:
    CallGate& gate_;
  };

 private:
  std::mutex mutex_;  ///< guards the three below
  std::condition_variable changed_;
  int pictures_ = 0;         ///< picture calls under way
  int controlsWaiting_ = 0;  ///< control calls waiting for their turn
  bool control_ = false;     ///< a control call runs
};

}  // namespace vessaro::host
