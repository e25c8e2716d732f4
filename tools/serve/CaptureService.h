// SPDX-License-Identifier: LGPL-2.1-or-later
// The process's one capture and everything that drives it: the capture's
// host thread, which owns the capture object handed to it, starts it,
// reloads its settings on request and samples every channel's figures four
// times a second, and one ChannelFeed per channel, which takes and encodes
// the pictures while someone watches. The HTTP and RTSP sides read the
// sampled figures and watch the feeds; they never call the library
// themselves, so nothing they do waits for a card.
//
// Threads: Start and Stop from the main thread; everything else from any
// thread. The listeners are called on the host thread (reloaded, log) or a
// feed thread (frame, log), with no lock of the service held.
#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Capture.h"
#include "ChannelFeed.h"

namespace vessaro::serve {

/// One served channel as last sampled.
struct ChannelReport {
  int channel = 0;  ///< from 0
  ChannelFigures figures;
  int width = 0;  ///< the size of its pictures; 0 before the first is known
  int height = 0;
};

class CaptureService {
 public:
  struct Listeners {
    ChannelFeed::FrameListener frame;  ///< a feed has a new frame
    std::function<void()> reloaded;    ///< the settings were reloaded
    ChannelFeed::Logger log;           ///< one line for the log
  };

  /// Nothing starts yet. `jpegQuality` 1 to 100.
  CaptureService(int jpegQuality, Listeners listeners);
  /// Stop().
  ~CaptureService();
  CaptureService(const CaptureService&) = delete;
  CaptureService& operator=(const CaptureService&) = delete;

  /// Starts the host thread with `capture` (opened, not started:
  /// OpenCapture), which it owns from then on, and returns once the capture
  /// is started and its channels first sampled (the library's messages, if
  /// any, have been told by then). Thread: main, once.
  void Start(std::unique_ptr<Capture> capture);
  /// Reloads the settings (UpdateSetting) on the host thread soon, then
  /// calls `reloaded`. Requests made meanwhile are one. Thread: any.
  void RequestReload();
  /// Ends the feeds, stops the cards and frees the capture object, waiting
  /// for all of it. Idempotent. Thread: main, once nothing watches any more.
  void Stop();

  /// The channels served, as last sampled.
  int channelCount() const;
  /// Every served channel as last sampled, in channel order.
  std::vector<ChannelReport> Reports() const;
  /// The feed of `channel` (0 to kMaxChannels - 1), from Start to Stop.
  ChannelFeed& feed(int channel);

 private:
  void Run();
  void Sample();
  void ProbeFeeds(int channels);

  const int jpegQuality_;
  const Listeners listeners_;

  // The host thread's own from Start on, freed there.
  std::unique_ptr<Capture> capture_;
  std::vector<std::string> lastStates_;  ///< per channel, for the log of changes

  /// Made by the host thread before Start returns, freed by it after Stop
  /// asked; in between read from any thread.
  std::array<std::unique_ptr<ChannelFeed>, kMaxChannels> feeds_;

  mutable std::mutex mutex_;  ///< guards everything below
  std::condition_variable wake_;
  bool started_ = false;
  bool reloadRequested_ = false;
  bool stopRequested_ = false;
  std::vector<ChannelReport> reports_;

  std::thread thread_;  ///< the host thread
};

}  // namespace vessaro::serve
