// SPDX-License-Identifier: LGPL-2.1-or-later
// How every program of the project speaks of a channel: its number, its
// state as a word, and what the state means for its pictures with what to
// do. Written once here, for the demos' lines, the elements' errors, the
// Python modules' exceptions and the server's page.
//
// One numbering in each sentence: the C++ calls, Python and the elements'
// `channel` property count channels from 0, everything a person reads counts
// from 1, and a sentence that names a channel gives both once: "channel 2
// (channel=1)". Channel N lies on card N + 1.
#pragma once

#include <string>

#include <vessaro/FrameInfo.h>

#include "ChannelLimits.h"

namespace vessaro::host {

/// The channels of a capture object: 0 to kChannels - 1.
inline constexpr int kChannels = vessaro::kMaxChannels;

/// "channel 2 (channel=1)": channel `channel` (from 0) as a sentence names
/// it; with a device, "channel 2 (channel=1, /dev/video1)".
std::string ChannelLabel(int channel, const char* device = nullptr);

/// "channel 6 (channel=5) does not exist: the channels are channel=0 to 3".
std::string NoSuchChannelText(int channel);

/// The state (VessaroChannelState) as a word for a progress line, a page or a
/// metric: "UNUSED", "STOPPED", "RUNNING", "NO SIGNAL", "FAILED", "GONE";
/// "UNKNOWN" for any other value.
const char* ChannelStateName(int state);

/// What `status.state` means for the channel's pictures and what to do about
/// it, to follow a name and a colon ("card 3 (simulated card 3): " or
/// ChannelLabel): "no signal on its input, its frames are black: check the
/// camera and its cable". FAILED and GONE give the SDK's code.
std::string ChannelStateSentence(const VessaroChannelStatus& status);

}  // namespace vessaro::host
