// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FrameFigures.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace vessaro {

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

FrameFigures::FrameFigures() : shared_(std::make_shared<Shared>()) {}

FrameFigures::~FrameFigures() {
  std::lock_guard<std::mutex> lock(shared_->lock);
  shared_->snapping = false;
  EndWaitsLocked(*shared_);
}

VessaroFrameInfo FrameFigures::CountFrame(int64_t number, int64_t arrivedNs, bool converted) {
  VessaroFrameInfo& frame = bufferFrame_;
  if (number > lastFrameNumber_ + 1) frame.framesLost += number - lastFrameNumber_ - 1;
  lastFrameNumber_ = number;
  if (converted) {
    frame.frameNumber = number;
    frame.captureTimeNs = arrivedNs;
    ++frame.framesConverted;
  } else {
    ++frame.framesLost;
  }
  return frame;
}

void FrameFigures::Publish(const VessaroFrameInfo& frame, bool converted) {
  Shared& shared = *shared_;
  bool anyoneWaits;
  {
    std::lock_guard<std::mutex> lock(shared.lock);
    shared.published = frame;
    if (converted) {
      shared.times[shared.next] = frame.captureTimeNs;
      shared.next = (shared.next + 1) % kRateSamples;
      if (shared.count < kRateSamples) ++shared.count;
    }
    anyoneWaits = shared.waiters > 0;
  }
  // Outside the lock, so that a waiter woken does not block on it at once.
  // A waiter counts itself under the lock before it sleeps, so it is either
  // seen here or saw this frame before sleeping.
  if (anyoneWaits) shared.woken.notify_all();
}

void FrameFigures::ForgetFrame() {
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    bufferFrame_ = kNoFrame;
    lastFrameNumber_ = 0;
  }
  std::lock_guard<std::mutex> lock(shared_->lock);
  shared_->published = kNoFrame;
  shared_->count = 0;
  shared_->next = 0;
}

void FrameFigures::StartRun() {
  VessaroFrameInfo frame;
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    bufferFrame_.framesConverted = 0;
    bufferFrame_.framesLost = 0;
    lastFrameNumber_ = 0;
    frame = bufferFrame_;
  }
  std::lock_guard<std::mutex> lock(shared_->lock);
  shared_->published = frame;
}

VessaroFrameInfo FrameFigures::published() const {
  std::lock_guard<std::mutex> lock(shared_->lock);
  return shared_->published;
}

int FrameFigures::Wait(int64_t afterFrameNumber, int timeoutMs, VessaroFrameInfo* info,
                       VessaroWaitCancel* cancel) const {
  // The block is held by this waiter until it returns: the object may go meanwhile.
  const std::shared_ptr<Shared> held = shared_;
  Shared& shared = *held;
  // A cancel token ends this wait alone: it wakes this channel's waiters
  // (under the block's lock, so none misses it), and the others find
  // nothing changed for them and sleep on.
  if (cancel && !cancel->Enter(held, &WakeWaiters)) return 0;
  int woke = 0;
  {
    std::unique_lock<std::mutex> lock(shared.lock);
    if (shared.snapping) {
      const uint64_t epoch = shared.epoch;
      const auto done = [&] {
        return shared.epoch != epoch || shared.published.frameNumber > afterFrameNumber ||
               (cancel && cancel->IsCancelled());
      };
      ++shared.waiters;
      if (timeoutMs < 0) {
        shared.woken.wait(lock, done);
      } else {
        shared.woken.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
      }
      --shared.waiters;
      const bool cancelled = cancel && cancel->IsCancelled();
      if (shared.epoch == epoch && shared.published.frameNumber > afterFrameNumber && !cancelled) {
        *info = shared.published;
        woke = 1;
      }
    }
  }
  if (cancel) cancel->Leave();
  return woke;
}

void FrameFigures::WakeWaiters(void* block) {
  Shared& shared = *static_cast<Shared*>(block);
  std::lock_guard<std::mutex> lock(shared.lock);
  shared.woken.notify_all();
}

int FrameFigures::waiterCount() const {
  std::lock_guard<std::mutex> lock(shared_->lock);
  return shared_->waiters;
}

void FrameFigures::EndWaitsLocked(Shared& shared) {
  ++shared.epoch;
  // Under the lock: a waiter that has just been let go may free the block.
  shared.woken.notify_all();
}

void FrameFigures::Opened(HCG handle, int openResult, const std::string& device) {
  std::lock_guard<std::mutex> lock(shared_->lock);
  Shared& shared = *shared_;
  shared.snapping = false;
  EndWaitsLocked(shared);
  shared.handle = handle;
  shared.lastError = openResult;
  shared.state = openResult == 0 ? VESSARO_CHANNEL_STOPPED : VESSARO_CHANNEL_FAILED;
  std::memset(shared.device, 0, sizeof shared.device);
  std::strncpy(shared.device, device.c_str(), sizeof shared.device - 1);
}

void FrameFigures::Closed() {
  std::lock_guard<std::mutex> lock(shared_->lock);
  Shared& shared = *shared_;
  shared.snapping = false;
  EndWaitsLocked(shared);
  shared.handle = 0;
  shared.lastError = 0;
  shared.state = VESSARO_CHANNEL_UNUSED;
  std::memset(shared.device, 0, sizeof shared.device);
}

void FrameFigures::Failed(int code) {
  std::lock_guard<std::mutex> lock(shared_->lock);
  Shared& shared = *shared_;
  if (shared.state == VESSARO_CHANNEL_FAILED || shared.state == VESSARO_CHANNEL_GONE) return;
  shared.lastError = code;
  shared.state = code == CG_ERR_DEVICE_GONE ? VESSARO_CHANNEL_GONE : VESSARO_CHANNEL_FAILED;
}

void FrameFigures::SnapStarting() {
  std::lock_guard<std::mutex> lock(shared_->lock);
  Shared& shared = *shared_;
  shared.snapping = true;
  shared.count = 0;  // the rate is that of this run
  shared.next = 0;
  if (shared.state == VESSARO_CHANNEL_STOPPED) shared.state = VESSARO_CHANNEL_RUNNING;
}

void FrameFigures::SnapStopped() {
  std::lock_guard<std::mutex> lock(shared_->lock);
  Shared& shared = *shared_;
  shared.snapping = false;
  EndWaitsLocked(shared);
  if (shared.state == VESSARO_CHANNEL_RUNNING) shared.state = VESSARO_CHANNEL_STOPPED;
}

bool FrameFigures::SnapEnded(int cause) {
  std::lock_guard<std::mutex> lock(shared_->lock);
  Shared& shared = *shared_;
  if (!shared.snapping) return false;
  shared.snapping = false;
  EndWaitsLocked(shared);
  if (shared.state == VESSARO_CHANNEL_GONE) return false;
  shared.lastError = cause;
  shared.state = cause == CG_ERR_DEVICE_GONE ? VESSARO_CHANNEL_GONE : VESSARO_CHANNEL_FAILED;
  return true;
}

VessaroChannelStatus FrameFigures::Status(int64_t nowNs, HCG* handle) const {
  VessaroChannelStatus status{};
  std::lock_guard<std::mutex> lock(shared_->lock);
  const Shared& shared = *shared_;
  status.state = shared.state;
  status.lastError = shared.lastError;
  status.framesPerSecond = shared.snapping ? RateLocked(shared, nowNs) : 0.0;
  std::memcpy(status.device, shared.device, sizeof status.device);
  *handle = shared.handle;
  return status;
}

double FrameFigures::RateLocked(const Shared& shared, int64_t nowNs) {
  if (shared.count < 2) return 0.0;
  const auto at = [&](int back) {
    return shared.times[(shared.next - 1 - back + 2 * kRateSamples) % kRateSamples];
  };
  const int64_t newest = at(0);
  if (nowNs - newest > kRateWindowNs) return 0.0;  // frames stopped coming
  // The frames of the window and the one before it: at a low rate the
  // window alone may hold a single frame.
  int intervals = 0;
  int64_t first = newest;
  for (int back = 1; back < shared.count; ++back) {
    first = at(back);
    ++intervals;
    if (nowNs - first > kRateWindowNs) break;
  }
  const int64_t span = newest - first;
  return span > 0 ? intervals * 1e9 / static_cast<double>(span) : 0.0;
}

}  // namespace vessaro
