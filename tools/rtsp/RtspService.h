// SPDX-License-Identifier: LGPL-2.1-or-later
// One RTSP server of Vessaro, as vessaro-rtsp and vessaro-serve run it: on
// GStreamer's RTSP server, listening where the access library says, with its
// passwords, TLS and client limit (RtspAccess.h), and one stream per channel
// at rtsp://ADDRESS:PORT/channelN (N from 1, as the user counts channels).
// Every client of a channel shares one pipeline, "( SOURCE ! the encoder of
// RtspEncoder.h )"; where its pictures come from (a vessaro2src element, an
// appsrc fed by the caller) is the caller's.
//
// Threads: construction, Listen, Mount, Unmount, WatchMessages and Close on
// the main thread, whose GLib main loop (the default context) accepts the
// connections; the RTSP server serves them on its client thread (its thread
// pool's), where the hooks are called, and the pipelines stream on
// GStreamer's threads. Viewers and the log are safe from any thread.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <gst/rtsp-server/rtsp-server.h>

#include "ListenAddress.h"
#include "LogRateLimit.h"
#include "RtspAccess.h"

namespace vessaro::rtsp {

/// The most channels a server mounts (the library's four cards).
inline constexpr int kMaxChannels = 4;

struct RtspServiceSetup {
  access::ListenAddress address;
  int port = 8554;       ///< 0: a free one
  std::string encoder;   ///< "h264" or "jpeg", as ChooseEncoder gave it
  RtspAccessSetup access;
};

class RtspService {
 public:
  struct Shared;
  /// Told of each pipeline built for `channel` (from 0), before it starts;
  /// its source element is named "source". RTSP client thread.
  using MediaBuilt = std::function<void(int channel, GstRTSPMedia* media)>;
  /// Whether `channel` (from 0) gives pictures now: a client that asks for
  /// one that does not is answered 503 at once instead of waiting for a
  /// first picture. RTSP client thread.
  using ChannelReady = std::function<bool(int channel)>;

  /// Nothing listens yet. The log is setup.access.log.
  RtspService(RtspServiceSetup setup, MediaBuilt built = {}, ChannelReady ready = {});
  /// Close().
  ~RtspService();
  RtspService(const RtspService&) = delete;
  RtspService& operator=(const RtspService&) = delete;

  /// Listens on the setup's address and port, or false with `problem` in
  /// words (the port taken, an address this machine does not have).
  bool Listen(std::string& problem);
  /// The port listened on, once listening.
  int port() const { return port_; }
  /// "rtsp://127.0.0.1:8554/" (rtsps with TLS), once listening.
  const std::string& url() const { return url_; }

  /// Serves `channel` (from 0) at /channelN from `source`, the launch text of
  /// one source element ("vessaro2src channel=0 ...", "appsrc ..."), which
  /// gets the name "source". Mounting a mounted channel again replaces it
  /// for the clients that come next.
  void Mount(int channel, const std::string& source);
  /// Stops serving `channel` to new clients.
  void Unmount(int channel);

  /// Prints the errors and warnings `pipeline` posts, as the streams' are:
  /// `channel` from 0, or -1 for the cards. The pipeline must outlive the
  /// service's log (it is watched until it is freed).
  void WatchMessages(GstElement* pipeline, int channel);

  /// The clients streaming `channel` (from 0) now: those that set it up and
  /// have neither torn it down nor left. Thread: any.
  int Viewers(int channel) const;

  /// Ends every session and closes every client; the pipelines stop.
  /// Idempotent.
  void Close();

 private:
  static void OnMediaConstructed(GstRTSPMediaFactory* factory, GstRTSPMedia* media,
                                 gpointer shared);
  static void OnClientConnected(GstRTSPServer* server, GstRTSPClient* client, gpointer shared);

  RtspServiceSetup setup_;
  /// What the signal handlers reach on the client thread; lives as long as
  /// the server (the handlers keep a reference).
  std::shared_ptr<Shared> shared_;
  GstRTSPServer* server_;  ///< owned
  GSource* listening_ = nullptr;  ///< the listening socket's source; the main context holds it
  int port_ = 0;
  std::string url_;
  bool closed_ = false;
};

}  // namespace vessaro::rtsp
