// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ChannelFeed.h"

#include <chrono>

namespace vessaro::serve {
namespace {

using Clock = std::chrono::steady_clock;

/// A wait's bound: long enough to cost nothing, short enough that a feed
/// whose frames stopped notices a restart of the cards soon.
constexpr int kWaitMs = 500;
/// The pause after a wait that ended at once (the channel does not snap) or
/// a picture that could not be taken, so that the feed never spins.
constexpr int kRetryMs = 200;

}  // namespace

ChannelFeed::ChannelFeed(Capture& capture, int channel, int jpegQuality, FrameListener onFrame,
                         Logger log)
    : capture_(capture),
      channel_(channel),
      onFrame_(std::move(onFrame)),
      log_(std::move(log)),
      encoder_(jpegQuality),
      thread_([this] { Run(); }) {}

ChannelFeed::~ChannelFeed() { Stop(); }

void ChannelFeed::Watch() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++watchers_;
  wake_.notify_all();
}

void ChannelFeed::Unwatch() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (watchers_ > 0 && --watchers_ == 0 && !Watched()) cancel_.Cancel();
}

void ChannelFeed::AddSink(std::shared_ptr<PictureSink> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sinks_.push_back(std::move(sink));
  wake_.notify_all();
}

void ChannelFeed::RemoveSink(const PictureSink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->get() != sink) continue;
    sinks_.erase(it);
    break;
  }
  if (!Watched()) cancel_.Cancel();
}

void ChannelFeed::Probe() {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t ticket = ++probesAsked_;
  cancel_.Cancel();  // a wait in progress ends, the probe comes first
  wake_.notify_all();
  // Bounded: a picture call takes milliseconds; a stuck card must not hold
  // the caller.
  wake_.wait_for(lock, std::chrono::seconds(1),
                 [this, ticket] { return stopping_ || probesDone_ >= ticket; });
}

std::shared_ptr<const EncodedFrame> ChannelFeed::Newest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return newest_;
}

void ChannelFeed::pictureSize(int& width, int& height) const {
  std::lock_guard<std::mutex> lock(mutex_);
  width = width_;
  height = height_;
}

EncodeHistogram ChannelFeed::histogram() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return histogram_;
}

void ChannelFeed::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    cancel_.Cancel();
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

bool ChannelFeed::Pause(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void ChannelFeed::Tell(const std::string& problem) {
  if (problem == lastProblem_) return;
  lastProblem_ = problem;
  log_("channel " + std::to_string(channel_ + 1) + ": " + problem);
}

void ChannelFeed::Run() {
  int64_t after = -1;             // the frame number last waited past
  int64_t lastCaptureNs = -1;     // the frame last encoded, by its capture time
  for (;;) {
    bool probe = false;
    uint64_t probeTicket = 0;
    bool watched = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || Watched() || probesDone_ < probesAsked_; });
      if (stopping_) return;
      probe = probesDone_ < probesAsked_;
      probeTicket = probesAsked_;
      watched = Watched();
      if (watched) cancel_.Reset();
    }

    PictureView picture;
    VessaroFrameInfo info{-1, 0, 0, 0};
    if (probe) {
      const bool taken = capture_.TakePicture(channel_, picture, info);
      std::lock_guard<std::mutex> lock(mutex_);
      width_ = taken ? picture.width : 0;
      height_ = taken ? picture.height : 0;
      probesDone_ = probeTicket;
      wake_.notify_all();
    }
    if (!watched) continue;

    VessaroFrameInfo waited{-1, 0, 0, 0};
    const Clock::time_point waitStart = Clock::now();
    if (capture_.WaitFrame(channel_, after, kWaitMs, &waited, &cancel_) != 1) {
      after = -1;  // the cards number their frames from 1 again after a restart
      const bool atOnce = Clock::now() - waitStart < std::chrono::milliseconds(50);
      if (!cancel_.IsCancelled() && atOnce && !Pause(kRetryMs)) return;
      continue;
    }
    after = waited.frameNumber;
    // A wait from -1 again (after a timeout) gives the frame already sent.
    if (waited.captureTimeNs == lastCaptureNs) continue;

    if (!capture_.TakePicture(channel_, picture, info)) {
      Tell("no picture: its video format or size was refused (see the library's messages), "
           "or it is no longer in use");
      if (!Pause(kRetryMs)) return;
      continue;
    }
    if (info.captureTimeNs == lastCaptureNs) continue;
    lastCaptureNs = info.captureTimeNs;

    std::vector<std::shared_ptr<PictureSink>> sinks;
    bool encode = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sinks = sinks_;
      encode = watchers_ > 0;
      width_ = picture.width;
      height_ = picture.height;
    }
    for (const std::shared_ptr<PictureSink>& sink : sinks) sink->Take(picture, info);
    if (!encode) continue;

    const Clock::time_point encodeStart = Clock::now();
    const unsigned char* jpeg = nullptr;
    size_t size = 0;
    std::string problem;
    if (!encoder_.Encode(picture, &jpeg, &size, problem)) {
      Tell(problem);
      if (!Pause(kRetryMs)) return;
      continue;
    }
    std::shared_ptr<const EncodedFrame> frame =
        MakeEncodedFrame(jpeg, size, info, picture.width, picture.height);
    const double seconds = std::chrono::duration<double>(Clock::now() - encodeStart).count();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      newest_ = std::move(frame);
      histogram_.Observe(seconds);
    }
    lastProblem_.clear();
    onFrame_(channel_);
  }
}

}  // namespace vessaro::serve
