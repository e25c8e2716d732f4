// SPDX-License-Identifier: LGPL-2.1-or-later
// How the channel layer tells the host about one channel: a message box
// whose channel and card travel beside the text, so that a host (the
// GStreamer elements, a server) learns which channel it concerns without
// reading the prose. Everything the channel layer says about one channel
// goes through here.
#pragma once

#include <string>

namespace vessaro {

/// Shows a box captioned `caption` about channel `index` (from 0), whose card
/// is card index + 1. Calls host code: never with a lock of ours held.
/// Thread: the caller's (the host's, or the SDK's snap thread).
void ShowChannelMessage(const char* caption, int index, const std::string& text);

}  // namespace vessaro
