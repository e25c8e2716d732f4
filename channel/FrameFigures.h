// SPDX-License-Identifier: LGPL-2.1-or-later
// The figures of one channel's frames and the health other threads read:
// the frame lock with the buffer's figures under it, the copy GetFrameInfo
// reads, the copy a picture call took, the waits for a new frame, the
// channel's state and its frame rate.
//
// Three threads meet here. The snap thread counts and publishes each frame.
// The host's thread opens, starts, stops and closes the channel and takes
// pictures. Any thread of the host may wait for a frame or ask for the
// channel's health, also while the host's thread runs another call.
//
// Waits outlive the object. What a waiter sleeps on (the published figures,
// its lock and condition variable, the state) sits in a block that the
// waiter shares while it waits. So a waiter blocked while the capture object
// is destroyed wakes, returns 0 and lets go of the block without touching the
// object's memory; the destructor does not wait for it. The host's part: no
// call on a capture object may *begin* once its destructor has begun (a
// waiting thread that gets 0 checks the host's own "closing" flag before it
// waits again), as for any C++ object.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <vessaro/CGVideo.h>
#include <vessaro/FrameInfo.h>
#include <vessaro/WaitCancel.h>

namespace vessaro {

/// The figures of a channel without a frame: no number, no time, no count.
inline constexpr VessaroFrameInfo kNoFrame{-1, 0, 0, 0};

/// CLOCK_MONOTONIC in nanoseconds: the clock of VessaroFrameInfo.captureTimeNs.
int64_t MonotonicNs();

class FrameFigures {
 public:
  FrameFigures();
  /// Ends every wait (as EndWaits); a waiter still asleep keeps the shared
  /// block alive until it has left.
  ~FrameFigures();
  FrameFigures(const FrameFigures&) = delete;
  FrameFigures& operator=(const FrameFigures&) = delete;

  // --- The frame lock and the buffer's figures -----------------------------

  /// Locks the channel's frame buffer (owned by the channel record) and the
  /// buffer's figures against the snap callback. Any thread; held only for a
  /// conversion or a copy, never while host code runs.
  std::unique_lock<std::mutex> LockFrame() const {
    return std::unique_lock<std::mutex>(frameLock_);
  }

  /// Snap thread, holding LockFrame: counts one frame the card handed over.
  /// Frames the card numbered since the last one never arrived (lost); this
  /// one is converted (it becomes the buffer's frame, captured at
  /// `arrivedNs`) or lost. A number not above the last (the card's counter
  /// wrapped) starts the count afresh. Returns the buffer's figures now.
  VessaroFrameInfo CountFrame(int64_t number, int64_t arrivedNs, bool converted);

  /// Snap thread, after LockFrame is left (one lock at a time): GetFrameInfo
  /// shows `frame` from now on, a converted frame counts for the frame rate,
  /// and waiters for it wake. When nobody waits this costs one lock and a
  /// copy of four words, as before there were waits.
  void Publish(const VessaroFrameInfo& frame, bool converted);

  /// Host's thread: the buffer holds no frame any more (cleared or replaced);
  /// both the buffer's and the published figures become kNoFrame and the
  /// card's numbering starts again. Takes LockFrame itself.
  void ForgetFrame();
  /// Host's thread, before a start: the counters are those of the new run;
  /// the buffer keeps its frame. Takes LockFrame itself.
  void StartRun();

  /// Holding LockFrame (a picture call's copy): the picture holds the
  /// buffer's frame. Host's thread.
  void NotePictureFrame() { pictureFrame_ = bufferFrame_; }
  /// A picture call begins: until it copies, the picture holds no frame.
  void ForgetPictureFrame() { pictureFrame_ = kNoFrame; }
  /// The figures of the frame the last picture call took. Host's thread.
  const VessaroFrameInfo& pictureFrame() const { return pictureFrame_; }

  /// The figures as they are now. Any thread; waits for the snap thread only
  /// while it copies four words.
  VessaroFrameInfo published() const;

  // --- Waiting for a frame ---------------------------------------------------

  /// Blocks until the published frame is numbered above `afterFrameNumber`,
  /// then copies the figures into `*info` and returns 1. Returns 0 at once
  /// while the channel is not snapping, and 0 as soon as its snapping ends
  /// (a stop, a reload, the destructor, the card's snap ending by itself)
  /// or `timeoutMs` passed (< 0: no limit), or as soon as `cancel` (may be
  /// null) is cancelled, at once when it is already. Any thread.
  int Wait(int64_t afterFrameNumber, int timeoutMs, VessaroFrameInfo* info,
           VessaroWaitCancel* cancel = nullptr) const;
  /// Threads inside Wait now (asleep or about to be). Any thread; for tests
  /// and benchmarks that must know a waiter sleeps before a frame comes.
  int waiterCount() const;

  // --- The channel's health --------------------------------------------------

  /// Host's thread: the channel is in use with card `handle`, named
  /// `device`; `openResult` is BeginCGCard's (not 0: FAILED with that code).
  /// Ends every wait.
  void Opened(HCG handle, int openResult, const std::string& device);
  /// Host's thread: the channel is no longer in use. Ends every wait.
  void Closed();
  /// Host's thread: an SDK call on the card failed with `code` (programming,
  /// starting): FAILED, or GONE for CG_ERR_DEVICE_GONE. The first failure
  /// since the channel was opened stays as lastError: later ones follow
  /// from it.
  void Failed(int code);
  /// Host's thread, before CGStartSnapEx: frames may come and may be waited
  /// for from now on. A FAILED or GONE channel keeps its state.
  void SnapStarting();
  /// Host's thread: snapping was stopped (or never started). Ends every wait;
  /// RUNNING becomes STOPPED, FAILED and GONE stay.
  void SnapStopped();
  /// Snap thread: the card's snap ended by itself with `cause` (a CG_ERR_*
  /// code): GONE for CG_ERR_DEVICE_GONE, else FAILED; ends every wait.
  /// Returns true when this changed the state (the caller then tells the
  /// user once), false for a repeat or a channel that was not snapping.
  bool SnapEnded(int cause);

  /// What GetChannelStatus reports, but RUNNING is not yet told from
  /// NO_SIGNAL: `*handle` is the card to ask for the signal when the state is
  /// RUNNING. Any thread.
  VessaroChannelStatus Status(int64_t nowNs, HCG* handle) const;

  /// Capture times kept for the frame rate: enough for a second at 120
  /// frames a second; faster cards are measured over the last 128 frames.
  static constexpr int kRateSamples = 128;
  /// The window the frame rate is measured over.
  static constexpr int64_t kRateWindowNs = 1000000000;

 private:
  /// What waiters and status readers share; see the top of this file.
  struct Shared {
    /// Guards every member of the block; held only to copy a few words.
    mutable std::mutex lock;
    /// Waiters sleep here; woken by Publish (only when waiters > 0) and by
    /// the end of every wait (epoch).
    mutable std::condition_variable woken;
    VessaroFrameInfo published = kNoFrame;
    /// Counts the ends of waits: a waiter returns 0 when it changes.
    uint64_t epoch = 0;
    mutable int waiters = 0;  ///< threads inside Wait
    bool snapping = false;    ///< a frame may come: waits are accepted
    int state = VESSARO_CHANNEL_UNUSED;
    int lastError = 0;
    HCG handle = 0;
    char device[sizeof(VessaroChannelStatus::device)] = {};
    /// Capture times of the last converted frames, a ring; `times` holds
    /// min(count, kRateSamples) of them, the newest at (next - 1).
    std::array<int64_t, kRateSamples> times{};
    int next = 0;
    int count = 0;
  };

  /// A cancel token's wake: takes the lock of `block` (a Shared) and wakes
  /// its sleepers, which check their own tokens.
  static void WakeWaiters(void* block);
  /// Under the shared lock: every wait ends now.
  static void EndWaitsLocked(Shared& shared);
  /// Under the shared lock: frames converted per second from the capture
  /// times of about the last second before `nowNs`.
  static double RateLocked(const Shared& shared, int64_t nowNs);

  /// Guards the channel's frame buffer, `bufferFrame_` and `lastFrameNumber_`
  /// between the snap callback and the picture calls.
  mutable std::mutex frameLock_;
  /// The frame the buffer holds and the counters of this run. Under frameLock_.
  VessaroFrameInfo bufferFrame_ = kNoFrame;
  /// The card's number of the last frame handed over in this run (0 before
  /// the first). Under frameLock_.
  int64_t lastFrameNumber_ = 0;
  /// The frame the last picture call took. Host's thread only.
  VessaroFrameInfo pictureFrame_ = kNoFrame;
  /// Shared with the waiters asleep; never null.
  std::shared_ptr<Shared> shared_;
};

}  // namespace vessaro
