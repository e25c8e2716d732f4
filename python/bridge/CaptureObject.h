// SPDX-License-Identifier: LGPL-2.1-or-later
// What a Python capture object keeps beside its library object (Vessaro or
// CVessaro, hosted by host::Generation), and how its calls reach it.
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

#include "ChannelState.h"
#include "Generation.h"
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

/// ValueError unless `channel` is 0 to kChannels - 1.
inline void CheckChannel(int channel) {
  if (channel < 0 || channel >= host::kChannels) {
    throw pybind11::value_error(host::NoSuchChannelText(channel));
  }
}

/// ValueError for a channel the settings do not use.
[[noreturn]] inline void ChannelNotInUse(int channel) {
  throw pybind11::value_error(host::ChannelLabel(channel) +
                              " is not in use (see the settings' camera count)");
}

/// The settings folder chosen with the module's set_settings_folder, for the
/// objects made after it (empty: none); one per generation. GIL held.
template <class Library>
std::string& ChosenSettingsFolder() {
  static std::string folder;
  return folder;
}

/// The value of a settings_dir= argument (str, bytes, os.PathLike or None)
/// in the file system's encoding; empty for None. GIL held.
inline std::string SettingsDirArgument(const pybind11::object& path) {
  if (path.is_none()) return {};
  return pybind11::bytes(pybind11::module_::import("os").attr("fsencode")(path));
}

/// Raises the Python exception for a capture that could not be opened.
[[noreturn]] inline void RaiseOpenProblem(const host::OpenProblem& problem) {
  switch (problem.kind) {
    case host::OpenProblem::Kind::kNoSettings:
      PyErr_SetString(PyExc_FileNotFoundError, problem.text.c_str());
      throw pybind11::error_already_set();
    case host::OpenProblem::Kind::kFolderRefused:
      if (problem.text.find("not an existing folder") != std::string::npos) {
        PyErr_SetString(PyExc_NotADirectoryError, problem.text.c_str());
        throw pybind11::error_already_set();
      }
      throw std::runtime_error(problem.text);
    default:
      throw std::runtime_error(problem.text);
  }
}

/// A library capture object as Python holds it. `Library` is Vessaro or
/// CVessaro. Made and used with the GIL held unless said otherwise.
template <class Library>
class CaptureObject : public OpenObjects::Member {
 public:
  using Generation = host::Generation<Library>;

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
        if (!object_.generation_) {
          lock_.unlock();
          throw pybind11::value_error("the capture object is closed");
        }
      }
      return call(object_.generation_->library());
    }

   private:
    CaptureObject& object_;
    std::unique_lock<std::mutex> lock_;
  };

  /// Opens the capture (host::Generation::Open) with the GIL released
  /// (construction opens the cards and may report): the settings in
  /// `settingsDir`, else the folder chosen with set_settings_folder, else the
  /// settings rule's. Raises FileNotFoundError when no place of the rule
  /// holds the settings file, NotADirectoryError for a folder that is none,
  /// RuntimeError when the other generation holds the cards.
  explicit CaptureObject(const std::string& settingsDir) {
    host::CaptureOptions options;
    options.settingsDir = settingsDir.empty() ? ChosenSettingsFolder<Library>() : settingsDir;
    options.settingsOption = "settings_dir";
    options.holder = Holder();
    host::OpenProblem problem;
    {
      GilReleased released;
      generation_ = Generation::Open(options, problem);
    }
    if (!generation_) RaiseOpenProblem(problem);
    waitGeneration_ = generation_.get();
    kept_.resize(host::kChannels);
    OpenObjects::add(this);
  }

  /// "vessaro1 (libvessaro1.so.1)": who holds the cards for the module.
  static const char* Holder() {
    static const std::string holder = std::string(Generation::Traits::Info().moduleName) + " (" +
                                      Generation::Traits::Info().soname + ")";
    return holder.c_str();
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
  /// channel outside 0 to kChannels - 1 or not in use.
  std::optional<VessaroFrameInfo> waitFrame(int channel, int64_t afterFrameNumber,
                                            std::optional<double> timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kSlice(100);
    RefuseInMessageHandler();
    CheckChannel(channel);
    Generation* generation = enterWait();
    struct Leave {
      CaptureObject& object;
      ~Leave() { object.leaveWait(); }
    } leave{*this};
    if (generation == nullptr) throw pybind11::value_error("the capture object is closed");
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
        if (!generation->ChannelStatus(channel, status)) status.state = -1;
        if (status.state == VESSARO_CHANNEL_RUNNING || status.state == VESSARO_CHANNEL_NO_SIGNAL) {
          auto slice = std::chrono::milliseconds(kSlice);
          if (deadline) {
            slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(
                                        std::max(Clock::duration(0), *deadline - Clock::now())));
          }
          const auto start = Clock::now();
          got = generation->WaitFrame(channel, afterFrameNumber, static_cast<int>(slice.count()),
                                      info, nullptr);
          // The library's wait ends before its time only for a stop, a
          // restart or its object's end; then this one ends too.
          early = !got && Clock::now() - start + std::chrono::milliseconds(2) < slice;
        }
      }
      if (status.state == -1 || status.state == VESSARO_CHANNEL_UNUSED) ChannelNotInUse(channel);
      if (got) return info;
      if (status.state != VESSARO_CHANNEL_RUNNING && status.state != VESSARO_CHANNEL_NO_SIGNAL) {
        return std::nullopt;  // not snapping
      }
      if (early || closing_.load()) return std::nullopt;
      if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
      if (deadline && Clock::now() >= *deadline) return std::nullopt;
    }
  }

  /// The capture for the calls any thread may make (ChannelStatus); `use`
  /// runs with the GIL released while the object cannot be closed.
  /// ValueError when closed.
  template <class Use>
  auto anyThread(Use&& use) {
    Generation* generation = enterWait();
    struct Leave {
      CaptureObject& object;
      ~Leave() { object.leaveWait(); }
    } leave{*this};
    if (generation == nullptr) throw pybind11::value_error("the capture object is closed");
    GilReleased released;
    return use(*generation);
  }

  /// Pictures of the library's own kept between calls, one place per
  /// channel (null: none), refilled in place by the next call; guarded by
  /// `calls_` (use them inside or after a Turn's run()).
  std::vector<IplImage*>& kept() { return kept_; }

 private:
  Generation* enterWait() {
    std::lock_guard<std::mutex> lock(waitMutex_);
    if (closing_.load()) return nullptr;
    ++waiters_;
    return waitGeneration_;
  }
  void leaveWait() {
    std::lock_guard<std::mutex> lock(waitMutex_);
    if (--waiters_ == 0) noWaiter_.notify_all();
  }

  // GIL released.
  void closeReleased() {
    std::unique_lock<std::mutex> lock(calls_);
    if (!generation_) return;
    {
      std::lock_guard<std::mutex> waitLock(waitMutex_);
      closing_.store(true);
    }
    // Stopping wakes the waiters at once; each then sees closing_.
    generation_->Stop();
    {
      std::unique_lock<std::mutex> waitLock(waitMutex_);
      noWaiter_.wait(waitLock, [&] { return waiters_ == 0; });  // each leaves within a slice
      waitGeneration_ = nullptr;
    }
    for (IplImage*& picture : kept_) cvReleaseImage(&picture);
    kept_.clear();
    generation_.reset();
  }

  std::mutex calls_;  // guards generation_ and kept_: one host call at a time
  std::unique_ptr<Generation> generation_;
  std::vector<IplImage*> kept_;
  std::atomic<bool> closing_{false};
  std::mutex waitMutex_;  // guards waiters_, waitGeneration_ and the change of closing_
  std::condition_variable noWaiter_;
  int waiters_ = 0;
  Generation* waitGeneration_ = nullptr;  // generation_ for the waiters; null once closing
};

}  // namespace vessaro::python
