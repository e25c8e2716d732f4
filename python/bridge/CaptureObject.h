// SPDX-License-Identifier: LGPL-2.1-or-later
// What a Python capture object keeps beside its library object (Vessaro or
// CVessaro), and how its calls reach it.
//
// Calls release the GIL: the library waits for its snap thread in several
// calls, and that thread's messages need the GIL. The library takes the
// host's calls one at a time, so `calls` makes Python threads take turns;
// WaitFrameInfo and GetChannelStatus may come from any thread and do not
// take a turn, so a wait never holds up the calls of another thread.
//
// Lock order: the GIL is released before `calls` is taken, never taken while
// waiting for it; a thread holding `calls` may take the GIL back (to make an
// array), since no thread waits for `calls` with the GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core/core_c.h>

#include <vessaro/CardStatus.h>
#include <vessaro/FrameInfo.h>

#include "GilReleased.h"
#include "MessageBridge.h"

namespace vessaro::python {

/// Every open capture object of the module, so that interpreter exit closes
/// them while their messages can still reach Python.
class OpenObjects {
 public:
  struct Member {
    virtual ~Member() = default;
    /// Closes the object; GIL released.
    virtual void closeAtExit() = 0;
  };
  static void add(Member* member) {
    std::lock_guard<std::mutex> lock(mutex());
    members().insert(member);
  }
  static void remove(Member* member) {
    std::lock_guard<std::mutex> lock(mutex());
    members().erase(member);
  }
  /// GIL released.
  static void closeAll() {
    for (;;) {
      Member* member = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex());
        if (members().empty()) return;
        member = *members().begin();
        members().erase(member);
      }
      member->closeAtExit();  // outside the lock: closing may wait for a snap thread
    }
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;  // guards members()
    return m;
  }
  static std::set<Member*>& members() {
    static std::set<Member*> s;
    return s;
  }
};

/// A library capture object as Python holds it. `Library` is Vessaro or
/// CVessaro. Made and used with the GIL held unless said otherwise.
template <class Library>
class CaptureObject : public OpenObjects::Member {
 public:
  /// RuntimeError on a thread that runs the message handler: the library may
  /// be waiting for that very thread (a stop waits for the snap thread that
  /// reports), so a call from there could never get its turn.
  static void RefuseInMessageHandler() {
    if (InMessageHandler()) {
      throw std::runtime_error(
          "a message handler must not call the capture object: the library may be waiting for "
          "the thread that reports");
    }
  }

  /// A turn at the library object, for the life of the Turn: the first run()
  /// takes it with the GIL released, in the same release as its call. Raises
  /// RuntimeError in a message handler (RefuseInMessageHandler); run() raises
  /// ValueError when the object is closed.
  class Turn {
   public:
    explicit Turn(CaptureObject& object) : object_(object), lock_(object.calls_, std::defer_lock) {
      RefuseInMessageHandler();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    /// Runs `call(library)` with the GIL released, holding the turn. What
    /// the object keeps (kept()) may be used inside `call` and after it.
    template <class Call>
    auto run(Call&& call) {
      GilReleased released;
      if (!lock_.owns_lock()) {
        lock_.lock();
        if (!object_.library_) {
          lock_.unlock();
          throw pybind11::value_error("the capture object is closed");
        }
      }
      return call(*object_.library_);
    }

   private:
    CaptureObject& object_;
    std::unique_lock<std::mutex> lock_;
  };

  /// Makes the library object with the GIL released (construction opens the
  /// cards and may report).
  CaptureObject() {
    {
      GilReleased released;
      library_ = std::make_unique<Library>();
    }
    waitLibrary_ = library_.get();
    kept_.resize(4);
    OpenObjects::add(this);
  }
  ~CaptureObject() override {
    OpenObjects::remove(this);
    if (PyGILState_Check()) {
      GilReleased released;
      closeReleased();
    } else {
      closeReleased();
    }
  }

  /// Stops snapping and closes the cards; later calls raise ValueError. Waits
  /// for the threads in wait_frame to leave it (each within one slice of
  /// the wait). Again after closing: nothing.
  void close() {
    RefuseInMessageHandler();
    OpenObjects::remove(this);
    GilReleased released;
    closeReleased();
  }
  void closeAtExit() override { closeReleased(); }

  /// True once close began. Never waits.
  bool closed() const { return closing_.load(); }

  /// The library's WaitFrameInfo in slices, with the GIL released in each:
  /// between slices Ctrl-C (PyErr_CheckSignals) and a close get their say.
  /// Returns the figures, or nothing at the timeout, when snapping stops or
  /// is restarted, or when the object is closed. Raises ValueError for a
  /// channel outside 0 to 3 or not in use.
  std::optional<VessaroFrameInfo> waitFrame(int channel, int64_t afterFrameNumber,
                                            std::optional<double> timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kSlice(100);
    RefuseInMessageHandler();
    if (channel < 0 || channel > 3) {
      throw pybind11::value_error("channel " + std::to_string(channel) +
                                  " does not exist (channels are 0 to 3)");
    }
    Library* library = enterWait();
    struct Leave {
      CaptureObject& object;
      ~Leave() { object.leaveWait(); }
    } leave{*this};
    if (library == nullptr) throw pybind11::value_error("the capture object is closed");
    std::optional<Clock::time_point> deadline;
    if (timeoutSeconds) {
      const double seconds = std::max(0.0, *timeoutSeconds);
      deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(std::min(seconds, 1e9)));
    }
    for (;;) {
      VessaroChannelStatus status{};
      VessaroFrameInfo info{};
      int got = 0;
      bool early = false;
      {
        GilReleased released;
        if (library->GetChannelStatus(channel, &status) == 0) status.state = -1;
        if (status.state == VESSARO_CHANNEL_RUNNING || status.state == VESSARO_CHANNEL_NO_SIGNAL) {
          auto slice = std::chrono::milliseconds(kSlice);
          if (deadline) {
            slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(
                                        std::max(Clock::duration(0), *deadline - Clock::now())));
          }
          const auto start = Clock::now();
          got = library->WaitFrameInfo(channel, afterFrameNumber, static_cast<int>(slice.count()),
                                       &info);
          // The library's wait ends before its time only for a stop, a
          // restart or its object's end; then this one ends too.
          early = !got && Clock::now() - start + std::chrono::milliseconds(2) < slice;
        }
      }
      if (status.state == -1 || status.state == VESSARO_CHANNEL_UNUSED) {
        throw pybind11::value_error("channel " + std::to_string(channel) + " is not in use");
      }
      if (got) return info;
      if (status.state != VESSARO_CHANNEL_RUNNING && status.state != VESSARO_CHANNEL_NO_SIGNAL) {
        return std::nullopt;  // not snapping
      }
      if (early || closing_.load()) return std::nullopt;
      if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
      if (deadline && Clock::now() >= *deadline) return std::nullopt;
    }
  }

  /// The library object for the calls any thread may make (GetChannelStatus),
  /// or null when closed; `use` runs with the GIL released while the object
  /// cannot be closed.
  template <class Use>
  auto anyThread(Use&& use) {
    Library* library = enterWait();
    struct Leave {
      CaptureObject& object;
      ~Leave() { object.leaveWait(); }
    } leave{*this};
    if (library == nullptr) throw pybind11::value_error("the capture object is closed");
    GilReleased released;
    return use(*library);
  }

  /// Pictures of the library's own kept between calls, one place per
  /// channel (null: none), refilled in place by the next call; guarded by
  /// `calls_` (use them inside or after a Turn's run()).
  std::vector<IplImage*>& kept() { return kept_; }

 private:
  Library* enterWait() {
    std::lock_guard<std::mutex> lock(waitMutex_);
    if (closing_.load()) return nullptr;
    ++waiters_;
    return waitLibrary_;
  }
  void leaveWait() {
    std::lock_guard<std::mutex> lock(waitMutex_);
    if (--waiters_ == 0) noWaiter_.notify_all();
  }

  // GIL released.
  void closeReleased() {
    std::unique_lock<std::mutex> lock(calls_);
    if (!library_) return;
    {
      std::lock_guard<std::mutex> waitLock(waitMutex_);
      closing_.store(true);
    }
    // Stopping wakes the waiters at once; each then sees closing_.
    if (library_->QueryCardStatus() == CardCapturing) library_->Capture();
    {
      std::unique_lock<std::mutex> waitLock(waitMutex_);
      noWaiter_.wait(waitLock, [&] { return waiters_ == 0; });  // each leaves within a slice
      waitLibrary_ = nullptr;
    }
    for (IplImage*& picture : kept_) cvReleaseImage(&picture);
    kept_.clear();
    library_.reset();
  }

  std::mutex calls_;  // guards library_ and kept_: one host call at a time
  std::unique_ptr<Library> library_;
  std::vector<IplImage*> kept_;
  std::atomic<bool> closing_{false};
  std::mutex waitMutex_;  // guards waiters_, waitLibrary_ and the change of closing_
  std::condition_variable noWaiter_;
  int waiters_ = 0;
  Library* waitLibrary_ = nullptr;  // library_ for the waiters; null once closing
};

}  // namespace vessaro::python
