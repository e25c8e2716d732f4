// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Card.h"

#include <cstdio>
#include <cstring>

#include "CardDescription.h"
#include "StaticMemory.h"

namespace vessaro::cgsim {
namespace {

using Clock = std::chrono::steady_clock;

// The card whose snap thread this is; null on every other thread.
thread_local const Card* tSnapCard = nullptr;

}  // namespace

Card::Card(int number, StaticMemory& memory, const std::atomic<double>& frameRate)
    : number_(number), memory_(memory), frameRate_(frameRate) {}

Card::~Card() { StopThread(); }

bool Card::OnSnapThread() { return tSnapCard != nullptr; }

bool Card::OnOwnThread() const { return tSnapCard == this; }

int Card::Open(HCG* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_) return CG_ERR_CARD_BUSY;
  if (gone_) return CG_ERR_DEVICE_GONE;
  const uint32_t serial = issued_.load() + 1;
  handle_ = MakeHandle(serial, number_);
  issued_.store(serial);
  open_ = true;
  *handle = handle_;
  return CG_OK;
}

int Card::Close(HCG handle) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  StopSnapLocked(lock);
  open_ = false;
  handle_ = 0;
  return CG_OK;
}

int Card::OpenSnap(HCG handle, CGSnapCallbackEx callback, void* context) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const int status = CheckLocked(handle)) return status;
  return snap_.Open(callback, context, snapping_);
}

int Card::StartSnap(HCG handle, int offset, int startFlag, int slotCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const int status = CheckLocked(handle)) return status;
  if (const int status = snap_.CheckStart(snapping_, slotCount)) return status;
  const int status = memory_.Reserve(offset, program_.frameBytes() * slotCount);
  if (status != CG_OK) return status;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&Card::SnapLoop, this, threadGeneration_);
    } catch (const std::exception&) {
      memory_.Release();
      std::fprintf(stderr, "cgsim: card %d: no snap thread could be started\n", number_);
      return CG_ERR_SNAP_NOT_OPEN;
    }
  }
  snapping_ = true;
  ++snapEpoch_;
  offset_ = offset;
  startFlag_ = startFlag;
  slotCount_ = slotCount;
  nextSlot_ = 0;
  frameNumber_ = 0;
  scheduled_ = false;
  wake_.notify_all();
  return CG_OK;
}

int Card::CloseSnap(HCG handle) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  StopSnapLocked(lock);  // on a removed card too: it ends the registration
  return gone_ ? CG_ERR_DEVICE_GONE : CG_OK;
}

int Card::SignalStatus(HCG handle, int* present) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  if (!present) return CG_ERR_INVALID_ARGUMENT;
  if (gone_) return CG_ERR_DEVICE_GONE;
  *present = signal_ ? 1 : 0;
  return CG_OK;
}

int Card::Describe(tagCG_CARD_INFO& info) const {
  std::lock_guard<std::mutex> lock(mutex_);
  DescribeSimulatedCard(number_, program_.videoSource, program_.sourceIndex, signal_, info);
  return gone_ ? CG_ERR_DEVICE_GONE : CG_OK;
}

void Card::SetSignal(bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  signal_ = present;
}

void Card::Remove() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (gone_ || OnOwnThread()) return;
  gone_ = true;
  if (!snapping_) return;
  snapping_ = false;
  ++snapEpoch_;
  // A frame in progress finishes first; then the memory goes and the snap
  // thread owes the end-of-snap callback, unless CGCloseSnapEx comes first.
  idle_.wait(lock, [this] { return !busy_; });
  FinishRequestsLocked();
  memory_.Release();
  endCause_ = CG_ERR_DEVICE_GONE;
  wake_.notify_all();
}

void Card::StopSnapLocked(std::unique_lock<std::mutex>& lock) {
  const bool wasSnapping = snapping_;
  if (snapping_) {
    snapping_ = false;
    ++snapEpoch_;
    wake_.notify_all();
  }
  snap_.Close();
  endCause_ = 0;  // no callback after the registration ends
  if (!OnOwnThread()) {
    // A frame in progress finishes (its callback returns) before this does;
    // none starts afterwards because snapping_ is false.
    idle_.wait(lock, [this] { return !busy_; });
    FinishRequestsLocked();
  }
  // From the card's own callback the frame is already written: the memory
  // can go at once. The snap thread finishes the waiting requests itself.
  if (wasSnapping) memory_.Release();
}

void Card::FinishRequestsLocked() {
  if (requests_.empty()) return;
  for (Request* request : requests_) request->done = true;
  requests_.clear();
  idle_.notify_all();
}

int Card::DeliverFrames(int count) {
  if (count <= 0) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!snapping_ || OnOwnThread()) return 0;
  Request request;
  request.count = count;
  requests_.push_back(&request);
  wake_.notify_all();
  idle_.wait(lock, [&request] { return request.done; });
  return request.delivered;
}

void Card::SetSource(std::shared_ptr<const FrameSource> source) {
  std::lock_guard<std::mutex> lock(mutex_);
  source_ = std::move(source);
}

long long Card::framesCaptured() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return captured_;
}

void Card::FrameRateChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_.notify_all();
}

std::thread Card::TakeThreadLocked() {
  ++threadGeneration_;
  wake_.notify_all();
  return std::move(thread_);
}

void Card::StopThread() {
  std::thread thread;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    StopSnapLocked(lock);
    thread = TakeThreadLocked();
  }
  if (thread.joinable()) thread.join();
}

void Card::Reset() {
  StopThread();
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  handle_ = 0;
  program_ = CardProgram{};
  source_.reset();
  captured_ = 0;
  frameNumber_ = 0;
  signal_ = true;
  gone_ = false;
  endCause_ = 0;
  if (!thread_.joinable()) renderer_.Clear();
}

void Card::SnapLoop(uint64_t generation) {
  tSnapCard = this;
  std::unique_lock<std::mutex> lock(mutex_);
  while (generation == threadGeneration_) {
    if (endCause_ != 0) {
      DeliverEnd(lock);
      continue;
    }
    if (!snapping_) {
      scheduled_ = false;
      wake_.wait(lock);
      continue;
    }
    Request* request = requests_.empty() ? nullptr : requests_.front();
    const double rate = frameRate_.load();
    if (!request) {
      if (rate <= 0) {
        scheduled_ = false;
        wake_.wait(lock);
        continue;
      }
      const Clock::time_point now = Clock::now();
      if (!scheduled_ || rate != scheduleRate_) {
        scheduled_ = true;
        scheduleRate_ = rate;
        anchor_ = now;
        tick_ = 1;
      }
      const auto due = anchor_ + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(tick_ / rate));
      if (now < due) {
        wake_.wait_until(lock, due);
        continue;
      }
    }
    CaptureFrame(lock, request);
    if (!request && scheduled_ && rate == scheduleRate_) {
      // The next tick after now: when the callback was slow, the ticks it
      // overran are dropped rather than caught up.
      const std::chrono::duration<double> elapsed = Clock::now() - anchor_;
      tick_ = static_cast<int64_t>(elapsed.count() * rate) + 1;
    }
  }
  tSnapCard = nullptr;
}

void Card::CaptureFrame(std::unique_lock<std::mutex>& lock, Request* request) {
  const int slot = nextSlot_;
  nextSlot_ = (nextSlot_ + 1) % slotCount_;
  const int64_t bytes = program_.frameBytes();
  const int64_t at = offset_ + slot * bytes;
  cgframe::SnapCall call = snap_.Frame(handle_, ++frameNumber_, slot);
  FrameJob job{number_, FrameShape::Of(program_), source_, call.info.frameNumber, nullptr};
  const bool black = !signal_;
  const uint64_t epoch = snapEpoch_;
  busy_ = true;
  lock.unlock();

  // The slot is written before its callback and never while it runs: both
  // happen on this thread, one after the other.
  job.destination = memory_.At(at);
  if (black) {
    std::memset(job.destination, 0,
                static_cast<size_t>(bytes));  // no signal: all zero, as drivers give
  } else {
    renderer_.Render(job);
  }
  memory_.NoteFrame(at, {job.shape.format, job.shape.output.width, job.shape.output.height, bytes});

  lock.lock();
  if (snapping_ && snapEpoch_ == epoch) {
    ++captured_;
    lock.unlock();
    if (!call.Run())
      std::fprintf(stderr, "cgsim: card %d: the snap callback threw; ignored\n", number_);
    lock.lock();
    // Requests are finished only by this thread or while it is idle, so the
    // request is still the first.
    if (request && !requests_.empty() && requests_.front() == request &&
        ++request->delivered == request->count) {
      request->done = true;
      requests_.pop_front();
    }
  }
  busy_ = false;
  if (!snapping_) FinishRequestsLocked();
  idle_.notify_all();
}

void Card::DeliverEnd(std::unique_lock<std::mutex>& lock) {
  cgframe::SnapCall call = snap_.End(handle_, endCause_);
  endCause_ = 0;
  if (!call.callback) return;
  busy_ = true;  // CGCloseSnapEx waits for this callback as for a frame's
  lock.unlock();
  if (!call.Run())
    std::fprintf(stderr, "cgsim: card %d: the snap callback threw; ignored\n", number_);
  lock.lock();
  busy_ = false;
  idle_.notify_all();
}

}  // namespace vessaro::cgsim
