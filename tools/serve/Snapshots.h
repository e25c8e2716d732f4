// SPDX-License-Identifier: LGPL-2.1-or-later
// The snapshot requests (/channel/N/snapshot.jpg): each waits, paused and
// without holding up the main loop, for the first frame of its channel
// captured after the request came in, and is answered with that frame's
// JPEG, or after 2 s with 503 and the channel's state.
//
// Thread: the main loop's, every call and every signal.
#pragma once

#include <array>
#include <list>
#include <memory>

#include <libsoup/soup.h>

#include "CaptureService.h"
#include "EncodedFrame.h"

namespace vessaro::serve {

class Snapshots {
 public:
  /// How long a snapshot waits for a frame.
  static constexpr guint kWaitMs = 2000;

  /// `capture` gives the frames and the states and must outlive this.
  explicit Snapshots(CaptureService& capture);
  /// EndAll().
  ~Snapshots();
  Snapshots(const Snapshots&) = delete;
  Snapshots& operator=(const Snapshots&) = delete;

  /// Pauses `message` (a GET of the snapshot of `channel`, from 0) until a
  /// frame captured after `requestNs` (CLOCK_MONOTONIC) comes; the channel's
  /// feed is watched meanwhile.
  void Add(SoupServerMessage* message, int channel, int64_t requestNs);
  /// The feed of `channel` has a new frame.
  void FrameArrived(int channel);
  /// Answers the waits of the channels from `channels` on with 404: they
  /// are no longer served (settings reloaded).
  void EndChannelsFrom(int channels);
  /// Forgets every wait (the server closes).
  void EndAll();

 private:
  struct Wait;
  static gboolean OnTimeout(gpointer wait);
  static void OnFinished(SoupServerMessage* message, gpointer wait);
  /// Forgets `wait`, unwatches its channel and, when `status` is not 0,
  /// answers it (the paused message is resumed): 200 with `frame`'s JPEG and
  /// its number (X-Frame-Number), or `status` with `text`.
  void Answer(Wait* wait, guint status, const EncodedFrame* frame, const std::string& text);

  CaptureService& capture_;
  std::array<std::list<std::unique_ptr<Wait>>, kMaxChannels> waits_;
};

}  // namespace vessaro::serve
