// SPDX-License-Identifier: LGPL-2.1-or-later
// The states the page, /state, /metrics and /healthz tell, and a channel's
// last error in words. The states' words are the project's own
// (host/ChannelState.h: ChannelStateName).
#pragma once

#include <array>
#include <string>

#include <vessaro/FrameInfo.h>

namespace vessaro::serve {

/// The states a served channel can be in, in the order /metrics lists them.
inline constexpr std::array<int, 5> kServedStates = {
    VESSARO_CHANNEL_RUNNING, VESSARO_CHANNEL_NO_SIGNAL, VESSARO_CHANNEL_GONE,
    VESSARO_CHANNEL_FAILED, VESSARO_CHANNEL_STOPPED};

/// The card SDK's text for `code` ("" for 0, no error).
std::string ErrorText(int code);

}  // namespace vessaro::serve
