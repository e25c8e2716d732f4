// SPDX-License-Identifier: LGPL-2.1-or-later
// Which channels give pictures, asked once at start: each channel's source
// element is started as a client's stream would start it, its size read, and
// the library's messages collected, so that the server says at once what it
// can serve and why it cannot serve the rest, instead of answering every
// client 503 without a word.
//
// The sources that started are kept started (PAUSED: a live source holds its
// capture there but pushes nothing) until the probe is destroyed. They hold
// the process's one capture, so the cards run from the server's start to
// its end: a client's stream joins running cards at once, and never races
// the cards' stop after the previous client left.
#pragma once

#include <string>
#include <vector>

#include <gst/gst.h>

namespace vessaro::rtsp {

struct ChannelReport {
  bool givesPictures = false;
  int width = 0;
  int height = 0;
  std::string problem;  ///< why not, in the element's words, when it gives none
};

class ChannelProbe {
 public:
  /// Starts `sources` (launch texts of one source element each, e.g.
  /// "vessaro2src channel=0 settings-dir=..."), all at once so that they
  /// share one capture as the server's streams do. Thread: the main thread,
  /// after gst_init.
  explicit ChannelProbe(const std::vector<std::string>& sources);
  /// Stops the sources, and with the last one the cards. Thread: the main
  /// thread, after the server's streams stopped.
  ~ChannelProbe();
  ChannelProbe(const ChannelProbe&) = delete;
  ChannelProbe& operator=(const ChannelProbe&) = delete;

  /// One report per source, in order.
  const std::vector<ChannelReport>& Channels() const { return channels_; }
  /// The library's warnings at start, each once.
  const std::vector<std::string>& Messages() const { return messages_; }
  /// The pipelines of the sources that started, to watch their buses for
  /// what the library says later (a card that fails, a signal lost).
  const std::vector<GstElement*>& Held() const { return held_; }

 private:
  std::vector<ChannelReport> channels_;
  std::vector<std::string> messages_;
  std::vector<GstElement*> held_;  ///< owned: the pipelines kept started
};

}  // namespace vessaro::rtsp
