// SPDX-License-Identifier: LGPL-2.1-or-later
// One channel's pictures for its watchers: a thread of its own that, while
// anyone watches, waits for each new frame (WaitFrameInfo, no polling) and
// takes the picture once, whatever the number of watchers. Two kinds watch:
// the JPEG watchers (MJPEG streams, snapshots), for whom it encodes each
// picture once and keeps only the newest encoded frame, and the picture
// sinks (RTSP's sources), each handed every picture as it is taken. Nobody
// watching: the thread sleeps, and nothing is taken or encoded.
//
// Threads: Watch, Unwatch, the sinks, Probe, Newest and the figures from any
// thread; the listener and the sinks are called on the feed's own thread,
// with no lock held. Stop from the thread that owns the feed.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vessaro/WaitCancel.h>

#include "Capture.h"
#include "EncodeHistogram.h"
#include "EncodedFrame.h"
#include "JpegEncoder.h"

namespace vessaro::serve {

/// Takes every picture of a channel as it is taken, raw (RTSP encodes its
/// own way).
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  /// `picture` is borrowed for the call only. Thread: the feed's; must not
  /// block.
  virtual void Take(const PictureView& picture, const VessaroFrameInfo& info) = 0;
};

class ChannelFeed {
 public:
  /// Told of each new frame, with the channel's number (from 0).
  using FrameListener = std::function<void(int channel)>;
  /// Told a problem in one line, once until it changes (an encode that
  /// fails, a channel that gives no picture while watched).
  using Logger = std::function<void(const std::string& line)>;

  /// Starts the feed's thread, asleep until watched. `capture` must outlive
  /// the feed.
  ChannelFeed(Capture& capture, int channel, int jpegQuality, FrameListener onFrame,
              Logger log);
  /// Stop().
  ~ChannelFeed();
  ChannelFeed(const ChannelFeed&) = delete;
  ChannelFeed& operator=(const ChannelFeed&) = delete;

  /// One more watcher (a stream client, a snapshot waiting): frames are
  /// taken and encoded from now on.
  void Watch();
  /// One watcher less; with none left, the wait in progress ends at once.
  void Unwatch();
  /// `sink` takes every picture from now on; it watches the channel until
  /// removed. The feed keeps a reference.
  void AddSink(std::shared_ptr<PictureSink> sink);
  /// `sink` takes no more pictures once this returns, but for one already
  /// being handed to it (its reference keeps it alive for that).
  void RemoveSink(const PictureSink* sink);
  /// Takes one picture, watched or not, to learn its size (pictureSize);
  /// encodes nothing. After a start or a reload of the settings: a wait in
  /// progress ends for it. Returns once the size is known (at most 1 s).
  void Probe();

  /// The newest encoded frame, or null before the first.
  std::shared_ptr<const EncodedFrame> Newest() const;
  /// The size of the last picture taken; 0 x 0 before the first, or when
  /// the channel gave none.
  void pictureSize(int& width, int& height) const;
  /// The encode times so far.
  EncodeHistogram histogram() const;

  /// Ends the thread: a wait ends at once, a picture or an encode in flight
  /// is finished first. Idempotent.
  void Stop();

 private:
  void Run();
  /// Sleeps up to `ms` or until stopped; false once stopped.
  bool Pause(int ms);
  /// Anyone watching: a JPEG watcher or a sink. Under mutex_.
  bool Watched() const { return watchers_ > 0 || !sinks_.empty(); }
  void Tell(const std::string& problem);

  Capture& capture_;
  const int channel_;
  const FrameListener onFrame_;
  const Logger log_;
  JpegEncoder encoder_;        ///< the feed thread's only
  std::string lastProblem_;    ///< the feed thread's only
  VessaroWaitCancel cancel_;   ///< ends the feed thread's wait: Unwatch to none, Probe, Stop

  mutable std::mutex mutex_;  ///< guards everything below
  std::condition_variable wake_;
  int watchers_ = 0;
  std::vector<std::shared_ptr<PictureSink>> sinks_;
  uint64_t probesAsked_ = 0;
  uint64_t probesDone_ = 0;
  bool stopping_ = false;
  std::shared_ptr<const EncodedFrame> newest_;
  int width_ = 0;
  int height_ = 0;
  EncodeHistogram histogram_;

  std::thread thread_;  ///< last: starts once everything above is made
};

}  // namespace vessaro::serve
