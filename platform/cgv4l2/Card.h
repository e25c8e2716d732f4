// One card: a V4L2 capture device opened by BeginCGCard, its programming,
// and the snap thread that streams it into static memory.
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

#include "Mapping.h"
#include "StaticMemory.h"

namespace vessaro::cgv4l2 {

/// A card handle is (serial << kHandleCardBits) | card number: every open
/// gets a new one, 0 is never one, and it tells its card without a lookup.
inline constexpr int kHandleCardBits = 5;
static_assert(kMaxCards < (1 << kHandleCardBits), "card numbers must fit the handle");
inline int CardNumberOfHandle(HCG handle) {
  return static_cast<int>(handle & ((1u << kHandleCardBits) - 1));
}

/// What the SDK calls stored in a card; kept across close and open.
struct CardProgram {
  int videoStandard = 0;
  int videoFormat = VIDEO_FORMAT_ALL8;
  int scanMode = 0;
  int pllFrequency = 0;
  int crystal = 0;
  int videoSource = 0;
  int sourceIndex = 0;
  bool sourceSet = false;  ///< false: the device's own input until CGSetVideoSource
  std::array<int, 4> adjust{128, 128, 128, 128};  ///< brightness, contrast, hue, saturation
  Rect input{0, 0, 768, 576};
  Rect output{0, 0, 768, 576};
};

/// Every member may be called from any thread. The card's mutex is never
/// held while the snap callback runs; device calls under it never block
/// (the device is open non-blocking).
class Card {
 public:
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

 private:
  struct Stream;

  bool Holds(HCG handle) const { return open_ && handle != 0 && handle_ == handle; }
  bool OnOwnThread() const;
  /// Status of a failed device call (errno), noting a device that is gone.
  int DeviceFailure(const char* what);
  int ApplySource();
  int ApplyStandard();
  int ApplyAdjust(int item);
  void ReadRanges();
  int Configure(Stream& stream);
  /// Ends snapping and the snap registration; unless on the snap thread
  /// itself, waits until that thread has ended (its callback included).
  void StopSnapLocked(std::unique_lock<std::mutex>& lock);
  void JoinEndedThreadLocked();
  void SnapLoop(std::unique_ptr<Stream> stream);

  const int number_;
  cgframe::StaticMemory& memory_;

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
  bool snapOpen_ = false;
  CGSnapCallbackEx callback_ = nullptr;
  void* context_ = nullptr;
  bool snapping_ = false;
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
