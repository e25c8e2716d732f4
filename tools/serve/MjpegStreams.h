// SPDX-License-Identifier: LGPL-2.1-or-later
// The MJPEG stream clients (/channel/N/stream.mjpeg): one endless
// multipart/x-mixed-replace answer each, to which every new frame of the
// channel is added as one part. A client is sent a frame only once it has
// taken the last one off the server (libsoup says so with "wrote-chunk"), and
// then the newest: a client slower than the cards skips frames, holds at most
// the one frame it is being sent, and never holds up the others, which share
// the same encoded bytes. A client that takes no frame for kStalledSeconds
// while frames come is closed, and its place given back.
//
// Thread: the main loop's, every call and every signal.
#pragma once

#include <array>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "CaptureService.h"
#include "ClientLimit.h"

namespace vessaro::serve {

class MjpegStreams {
 public:
  using Logger = std::function<void(const std::string& line)>;

  /// How long a client may leave a frame unread before it is closed.
  static constexpr gint64 kStalledSeconds = 30;
  /// The kernel's send queue of a stream's connection.
  static constexpr int kSendQueueBytes = 1 << 20;

  /// `capture` gives the frames and must outlive this; `log` takes one line
  /// per client that comes or goes.
  MjpegStreams(CaptureService& capture, Logger log);
  /// EndAll().
  ~MjpegStreams();
  MjpegStreams(const MjpegStreams&) = delete;
  MjpegStreams& operator=(const MjpegStreams&) = delete;

  /// Answers `message` (a GET of the stream of `channel`, from 0) with the
  /// stream: the headers at once, then a part per frame until the client
  /// goes away or the stream is ended. The client watches the channel's feed
  /// and holds `place` (--max-clients) while it stays.
  void Add(SoupServerMessage* message, int channel, access::ClientLimit::Place place);
  /// The feed of `channel` has a new frame: sent to every client that is
  /// free for it.
  void FrameArrived(int channel);
  /// Ends the streams of the channels from `channels` on: they are no
  /// longer served (settings reloaded).
  void EndChannelsFrom(int channels);
  /// Ends every stream (the server closes).
  void EndAll();

  /// The clients of `channel` now.
  int clients(int channel) const;

 private:
  struct Client;
  static void OnWroteChunk(SoupServerMessage* message, gpointer client);
  static void OnFinished(SoupServerMessage* message, gpointer client);
  /// Closes the clients that took no frame for kStalledSeconds; every second.
  static gboolean Sweep(gpointer self);
  void SendNewest(Client& client);
  /// Forgets `client` (and unwatches its channel), with its log line, which
  /// ends with `why` ("" when the client left).
  void Remove(Client* client, const char* why);

  CaptureService& capture_;
  const Logger log_;
  /// Each channel's clients; a client's address is its signal's user data
  /// from Add until Remove.
  std::array<std::list<std::unique_ptr<Client>>, kMaxChannels> clients_;
  guint sweep_ = 0;  ///< the sweep's source
};

}  // namespace vessaro::serve
