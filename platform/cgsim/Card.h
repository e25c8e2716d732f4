// SPDX-License-Identifier: LGPL-2.1-or-later
// One simulated capture card: its open state, its programming, its snap
// registration, and the snap thread that captures its frames.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <vessaro/CGCardInfo.h>
#include <vessaro/CGVidEx.h>

#include "Formats.h"
#include "FrameRenderer.h"
#include "FrameShape.h"
#include "FrameSource.h"
#include "SnapRegistration.h"
#include "StaticMemory.h"

namespace vessaro::cgsim {

using cgframe::StaticMemory;

using cgframe::CardNumberOfHandle;
using cgframe::MakeHandle;
using cgframe::SerialOfHandle;

/// Every member may be called from any thread. A card gets its snap thread
/// at its first CGStartSnapEx and keeps it, idle while not snapping, until
/// Reset or StopThread; the thread is the only one that writes the card's
/// frames and the only one that calls its callback.
class Card {
 public:
  /// `memory` and `frameRate` are borrowed and must outlive the card.
  Card(int number, StaticMemory& memory, const std::atomic<double>& frameRate);
  /// Stops snapping and joins the snap thread.
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  int number() const { return number_; }
  /// How many handles this card has given out in the life of the process
  /// (resets included, so no handle is ever given out twice).
  uint32_t issued() const { return issued_.load(); }

  // The SDK calls for this card; each checks `handle` first.
  int Open(HCG* handle);
  int Close(HCG handle);
  /// Runs `change(program, snapping)` on the card's program under the card's
  /// lock and returns its status.
  template <class Change>
  int Program(HCG handle, Change&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int status = CheckLocked(handle)) return status;
    return change(program_, snapping_);
  }
  /// CGGetSignalStatus.
  int SignalStatus(HCG handle, int* present) const;
  /// CGGetCardInfo: open or not. CG_ERR_DEVICE_GONE (the record filled all
  /// the same) once the card was removed.
  int Describe(tagCG_CARD_INFO& info) const;
  int OpenSnap(HCG handle, CGSnapCallbackEx callback, void* context);
  int StartSnap(HCG handle, int offset, int startFlag, int slotCount);
  int CloseSnap(HCG handle);

  /// Captures `count` frames now; returns how many were delivered once the
  /// last of their callbacks has returned. 0 when not snapping, or when
  /// called from this card's own callback.
  int DeliverFrames(int count);
  /// Null: the test pattern.
  void SetSource(std::shared_ptr<const FrameSource> source);
  long long framesCaptured() const;
  /// The free-running rate changed: the snap thread takes up the new one.
  void FrameRateChanged();
  /// CGSimSetSignal: without a signal the card captures black frames.
  void SetSignal(bool present);
  /// CGSimRemoveCard: the card's device goes away. A snap it runs ends with
  /// the end-of-snap callback on its snap thread; its handle answers
  /// CG_ERR_DEVICE_GONE until EndCGCard; it cannot be opened until Reset.
  /// Not from this card's own callback (ignored there).
  void Remove();

  /// Back to a closed, unprogrammed card showing the test pattern, with no
  /// frames counted. Stops snapping and joins the snap thread first.
  void Reset();
  /// Stops snapping and joins the snap thread (a later start makes a new one).
  void StopThread();

  /// True on the snap thread of any card.
  static bool OnSnapThread();

 private:
  /// A CGSimDeliverFrames call waiting for its frames; lives on the caller's stack.
  struct Request {
    int count = 0;
    int delivered = 0;
    bool done = false;
  };

  bool Holds(HCG handle) const { return open_ && handle != 0 && handle_ == handle; }
  /// 0 for a handle of this open card, else the status its calls answer:
  /// CG_ERR_INVALID_HANDLE, or CG_ERR_DEVICE_GONE once the card was removed.
  int CheckLocked(HCG handle) const {
    if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
    return gone_ ? CG_ERR_DEVICE_GONE : CG_OK;
  }
  bool OnOwnThread() const;
  /// Ends snapping and the snap registration. Unless on the card's own snap
  /// thread, waits until that thread has finished a frame in progress
  /// (its callback included).
  void StopSnapLocked(std::unique_lock<std::mutex>& lock);
  void FinishRequestsLocked();
  std::thread TakeThreadLocked();
  void SnapLoop(uint64_t generation);
  void CaptureFrame(std::unique_lock<std::mutex>& lock, Request* request);
  /// Calls the callback once more with slotIndex -1 and `endCause_`.
  void DeliverEnd(std::unique_lock<std::mutex>& lock);

  const int number_;
  StaticMemory& memory_;
  const std::atomic<double>& frameRate_;
  std::atomic<uint32_t> issued_{0};

  // Guards every member below except renderer_. Taken before the static
  // memory's lock, never after; never held while host code (the callback)
  // runs or while a frame is rendered.
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the snap thread waits here for work
  std::condition_variable idle_;  // closers and DeliverFrames wait here for the snap thread
  bool open_ = false;
  HCG handle_ = 0;
  CardProgram program_;
  std::shared_ptr<const FrameSource> source_;
  cgframe::SnapRegistration snap_;
  bool snapping_ = false;
  uint64_t snapEpoch_ =
      0;  // counts starts and stops: a frame begun in one snap is not delivered in another
  int64_t offset_ = 0;
  int startFlag_ = 0;
  int slotCount_ = 0;
  int nextSlot_ = 0;
  int32_t frameNumber_ = 0;
  bool busy_ = false;   // the snap thread is making a frame or inside the callback
  bool signal_ = true;  // the input has a signal; without it frames are black
  bool gone_ = false;   // removed (CGSimRemoveCard) until Reset
  int endCause_ = 0;    // an end-of-snap callback the snap thread owes (a CG_ERR_* code)
  std::deque<Request*> requests_;
  long long captured_ = 0;
  // Free-running schedule: frame k of the schedule is due at anchor_ + k / rate.
  bool scheduled_ = false;
  double scheduleRate_ = 0;
  std::chrono::steady_clock::time_point anchor_;
  int64_t tick_ = 0;
  std::thread thread_;
  uint64_t threadGeneration_ = 0;  // a snap thread runs while its generation is current

  // Used by the snap thread alone, and by Reset once no thread exists.
  FrameRenderer renderer_;
};

}  // namespace vessaro::cgsim
