// SPDX-License-Identifier: LGPL-2.1-or-later
// Which channels give pictures, asked once at start: each channel's source
// element is started as a client's stream would start it, its size read, and
// the library's messages collected, so that the server says at once what it
// can serve and why it cannot serve the rest, instead of answering every
// client 503 without a word.
#pragma once

#include <string>
#include <vector>

namespace vessaro::rtsp {

struct ChannelReport {
  bool givesPictures = false;
  int width = 0;
  int height = 0;
  std::string problem;  ///< why not, in the element's words, when it gives none
};

struct ProbeResult {
  std::vector<ChannelReport> channels;  ///< one per source, in order
  std::vector<std::string> messages;    ///< the library's warnings, each once
};

/// Starts `sources` (launch texts of one source element each, e.g.
/// "vessaro2src channel=0 settings-dir=..."), all at once so that they share
/// one capture as the server's streams do, then stops them. Thread: the main
/// thread, before the server runs.
ProbeResult ProbeChannels(const std::vector<std::string>& sources);

}  // namespace vessaro::rtsp
