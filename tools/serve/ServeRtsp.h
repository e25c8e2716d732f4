// SPDX-License-Identifier: LGPL-2.1-or-later
// RTSP from vessaro-serve's own capture: the RTSP library's server
// (tools/rtsp/RtspService.h) with one appsrc per channel's stream, fed from
// that channel's feed as a picture sink (ChannelFeed.h), so that the
// process's one capture serves HTTP and RTSP alike. A channel's pictures go
// to RTSP only while an RTSP client streams it.
//
// Built without GStreamer's RTSP server, available() is false and nothing
// is served (ServeRtspOff.cpp).
//
// Threads: every call on the main thread, Viewers from any. The RTSP server
// builds the streams on its client thread, where the sinks are added and
// removed; the sinks take pictures on the feed threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "CaptureService.h"
#include "ClientLimit.h"
#include "FailedAttempts.h"
#include "ListenAddress.h"
#include "PasswordFile.h"

namespace vessaro::serve {

struct ServeRtspSetup {
  access::ListenAddress address;
  int port = 8554;
  std::string encoder;  ///< as ChooseEncoder gave it
  const access::PasswordFile* passwords = nullptr;  ///< borrowed; may be null
  access::FailedAttempts* failures = nullptr;       ///< borrowed
  GTlsCertificate* certificate = nullptr;           ///< borrowed; may be null
  access::ClientLimit* limit = nullptr;             ///< borrowed, never null
  std::function<void(const std::string&)> log;      ///< safe from any thread
};

class ServeRtsp {
 public:
  /// Whether this build serves RTSP at all.
  static bool available();
  /// The encoder `requested` ("h264", "jpeg", or empty for h264 where
  /// x264enc is installed, else jpeg) as this machine's GStreamer has it,
  /// or empty with `problem` naming the package to install. Initializes
  /// GStreamer. Thread: main, before any ServeRtsp.
  static std::string ChooseEncoder(const std::string& requested, std::string& problem);

  /// Nothing listens yet; `capture` must outlive this.
  ServeRtsp(CaptureService& capture, ServeRtspSetup setup);
  /// Close().
  ~ServeRtsp();
  ServeRtsp(const ServeRtsp&) = delete;
  ServeRtsp& operator=(const ServeRtsp&) = delete;

  /// Listens, before the capture starts; false with `problem` in words (the
  /// port taken, an address this machine does not have).
  bool Listen(std::string& problem);
  /// Serves channels 0 to `channels` - 1 and no others: after the capture's
  /// start and after each reload of the settings. The streams of channels
  /// no longer served end.
  void ServeChannels(int channels);

  /// "rtsp://127.0.0.1:8554/" (rtsps with TLS), once listening.
  std::string url() const;
  /// The encoder in use ("h264" or "jpeg"), once listening.
  const std::string& encoder() const { return setup_.encoder; }
  /// What clients of a channel of `width` x `height` get, when not that
  /// size; else empty.
  std::string GrowthNote(int width, int height) const;
  /// The RTSP clients streaming `channel` (from 0) now. Thread: any.
  int Viewers(int channel) const;

  /// Ends every RTSP client and stream and takes the sinks off the feeds.
  /// Idempotent; before the capture stops.
  void Close();

 private:
  struct State;
  CaptureService& capture_;
  ServeRtspSetup setup_;
  int mounted_ = 0;  ///< channels 0 to mounted_ - 1 are mounted
  std::shared_ptr<State> state_;
};

}  // namespace vessaro::serve
