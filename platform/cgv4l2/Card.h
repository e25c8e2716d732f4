// SPDX-License-Identifier: LGPL-2.1-or-later
// One card: a V4L2 capture device opened by BeginCGCard, its controls, and
// the snap thread that runs its stream (Stream.h) into static memory.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <vessaro/CGVidEx.h>

#include "CardLog.h"
#include "CardProgram.h"
#include "Mapping.h"
#include "SnapRegistration.h"
#include "StaticMemory.h"

namespace vessaro::cgv4l2 {

using cgframe::CardProgram;

class Stream;

using cgframe::CardNumberOfHandle;

/// Every member may be called from any thread. The card's mutex is never
/// held while the snap callback runs; device calls under it never block
/// (the device is open non-blocking).
class Card {
 public:
  /// Restarts of streaming after a fatal streaming error (VIDIOC_DQBUF
  /// failing, the driver's queue in its error state) before the card gives
  /// up and ends the snap with the end-of-snap callback. A good frame after
  /// a restart makes the count start again. Each restart waits first,
  /// kRestartPause times its attempt number, so that a device that needs a
  /// moment gets it, and a card gives up within about a second and a half.
  static constexpr int kMaxRestarts = 3;
  static constexpr std::chrono::milliseconds kRestartPause{250};

  /// `memory` is borrowed and must outlive the card.
  Card(int number, cgframe::StaticMemory& memory);
  /// Stops snapping, joins the snap thread, closes the device.
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  /// Opens the device at `path` for BeginCGCard.
  int Open(const std::string& path, HCG* handle);
  int Close(HCG handle);

  int SetStandard(HCG handle, int standard);
  int SetFormat(HCG handle, int format);
  int SetScanMode(HCG handle, int mode);
  int SetPllFrequency(HCG handle, int frequency);
  int SelectCrystal(HCG handle, int crystal);
  int SetSource(HCG handle, int source, int index);
  int Adjust(HCG handle, int item, int value);
  int SetWindow(HCG handle, bool input, const Rect& window);
  /// CGGetSignalStatus: VIDIOC_ENUMINPUT's status of the current input,
  /// asked of the device at most once per kSignalAge and kept meanwhile.
  int SignalStatus(HCG handle, int* present);

  /// How long an answer about the signal is kept before the device is asked
  /// again: hosts may ask often, the device is asked about once a second.
  static constexpr std::chrono::milliseconds kSignalAge{1000};

  int OpenSnap(HCG handle, CGSnapCallbackEx callback, void* context);
  int StartSnap(HCG handle, int offset, int startFlag, int slotCount);
  int CloseSnap(HCG handle);

  /// Stops snapping and closes the device, whatever the handle (at unload).
  void Shutdown();

  /// CGGetCardHolders: who holds the device (the open card's, else the one
  /// at `path`), this card's own descriptor left out.
  std::string Holders(const std::string& path);

 private:
  bool Holds(HCG handle) const { return open_ && handle != 0 && handle_ == handle; }
  bool OnOwnThread() const;
  /// Status of a failed device call (`error` is -errno), noting a device
  /// that is gone.
  int DeviceFailure(const char* what, int error);
  /// Holders of the device at `path` (the lock held).
  std::string HoldersLocked(const std::string& path) const;
  int ApplySource();
  int ApplyStandard();
  int ApplyAdjust(int item);
  void ReadRanges();
  /// Ends snapping and the snap registration; unless on the snap thread
  /// itself, waits until that thread has ended (its callback included).
  void StopSnapLocked(std::unique_lock<std::mutex>& lock);
  void JoinEndedThreadLocked();
  /// Hands the log's notices to the snap callback (CG_SNAP_NOTICE), one
  /// call each, unless the snap is stopping. Snap thread, lock not held.
  void RaiseNotices();
  /// Waits `pause` unless a stop comes first; false on a stop.
  bool PauseUnlessStopped(std::chrono::milliseconds pause);
  void SnapLoop(std::unique_ptr<Stream> stream);

  const int number_;
  cgframe::StaticMemory& memory_;
  CardLog log_;  // thread-safe on its own

  // Guards every member below. Taken before the static memory's lock.
  mutable std::mutex mutex_;
  std::condition_variable ended_;  // the snap thread has ended
  bool open_ = false;
  HCG handle_ = 0;
  uint32_t issued_ = 0;
  int fd_ = -1;
  std::string path_;
  bool gone_ = false;
  CardProgram program_;
  std::array<bool, 4> hasControl_{};
  std::array<ControlRange, 4> ranges_{};
  bool pendingSource_ = false;    // to apply at the next start (device was busy)
  bool pendingStandard_ = false;  // same
  cgframe::SnapRegistration snap_;
  bool snapping_ = false;
  int64_t offset_ = 0;      // of the first slot in static memory
  int64_t frameBytes_ = 0;  // of one slot
  int slotCount_ = 0;
  bool stop_ = false;
  bool threadRunning_ = false;
  bool closeWhenEnded_ = false;  // EndCGCard from the card's own callback
  int wakeFd_ = -1;              // eventfd: wakes the snap thread to stop
  std::thread thread_;
  // The last answer about the signal and when it was asked; none after Open.
  bool signalPresent_ = true;
  bool signalKnown_ = false;
  std::chrono::steady_clock::time_point signalAsked_;
};

}  // namespace vessaro::cgv4l2
