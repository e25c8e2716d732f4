// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CaptureService.h"

#include <chrono>

#include "ChannelState.h"
#include "ServedStates.h"

namespace vessaro::serve {
namespace {

/// How often the figures are sampled: /state, /metrics and the page never
/// lag more than this behind the library.
constexpr std::chrono::milliseconds kSampleEvery(250);

}  // namespace

CaptureService::CaptureService(int jpegQuality, Listeners listeners)
    : jpegQuality_(jpegQuality), listeners_(std::move(listeners)) {}

CaptureService::~CaptureService() { Stop(); }

void CaptureService::Start(std::unique_ptr<Capture> capture) {
  capture_ = std::move(capture);  // before the thread: it is the thread's from its start
  thread_ = std::thread([this] { Run(); });
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return started_; });
}

void CaptureService::RequestReload() {
  std::lock_guard<std::mutex> lock(mutex_);
  reloadRequested_ = true;
  wake_.notify_all();
}

void CaptureService::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

int CaptureService::channelCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(reports_.size());
}

std::vector<ChannelReport> CaptureService::Reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

ChannelFeed& CaptureService::feed(int channel) { return *feeds_[static_cast<size_t>(channel)]; }

void CaptureService::Run() {
  capture_->Start();
  for (int channel = 0; channel < kMaxChannels; ++channel) {
    feeds_[static_cast<size_t>(channel)] = std::make_unique<ChannelFeed>(
        *capture_, channel, jpegQuality_, listeners_.frame, listeners_.log);
  }
  ProbeFeeds(capture_->ChannelCount());
  Sample();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    wake_.notify_all();
  }

  for (;;) {
    bool reload = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, kSampleEvery, [this] { return stopRequested_ || reloadRequested_; });
      if (stopRequested_) break;
      reload = reloadRequested_;
      reloadRequested_ = false;
    }
    if (reload) {
      capture_->Reload();
      ProbeFeeds(capture_->ChannelCount());
      Sample();
      if (listeners_.log)
        listeners_.log("settings reloaded: " + std::to_string(channelCount()) + " channel(s)");
      if (listeners_.reloaded) listeners_.reloaded();
      continue;
    }
    Sample();
  }

  // Stop in one order: the feeds end their waits and pictures, then the
  // capture object stops snapping and closes the cards.
  for (std::unique_ptr<ChannelFeed>& feed : feeds_) feed->Stop();
  for (std::unique_ptr<ChannelFeed>& feed : feeds_) feed.reset();
  capture_.reset();
}

void CaptureService::Sample() {
  std::vector<ChannelReport> reports;
  const int channels = capture_->ChannelCount();
  for (int channel = 0; channel < channels; ++channel) {
    ChannelReport report;
    report.channel = channel;
    if (!capture_->Figures(channel, report.figures)) break;
    feeds_[static_cast<size_t>(channel)]->pictureSize(report.width, report.height);
    reports.push_back(report);
  }
  // One line per change of state, with the device and the error that came
  // with it: what an operator reads in the journal afterwards.
  lastStates_.resize(kMaxChannels);
  for (const ChannelReport& report : reports) {
    std::string& last = lastStates_[static_cast<size_t>(report.channel)];
    const std::string now = host::ChannelStateName(report.figures.status.state);
    if (now == last) continue;
    std::string line = "channel " + std::to_string(report.channel + 1) + " (" +
                       report.figures.status.device + "): " + (last.empty() ? "" : last + " -> ") +
                       now;
    if (report.figures.status.lastError != 0)
      line += ": " + ErrorText(report.figures.status.lastError);
    last = now;
    if (listeners_.log) listeners_.log(line);
  }
  for (size_t channel = reports.size(); channel < lastStates_.size(); ++channel)
    lastStates_[channel].clear();
  std::lock_guard<std::mutex> lock(mutex_);
  reports_ = std::move(reports);
}

void CaptureService::ProbeFeeds(int channels) {
  for (int channel = 0; channel < channels; ++channel) feeds_[static_cast<size_t>(channel)]->Probe();
}

}  // namespace vessaro::serve
