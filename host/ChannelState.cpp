// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ChannelState.h"

namespace vessaro::host {

// The person's number is channel + 1, the property's is channel. For example, 1 with "/dev/video1"
// gives "channel 2 (channel=1, /dev/video1)". A null or empty device adds nothing.
std::string ChannelLabel(int channel, const char* device) {
  std::string label = "channel " + std::to_string(channel + 1) + " (channel=" +
                      std::to_string(channel);
  if (device != nullptr && *device != '\0') label += std::string(", ") + device;
  return label + ")";
}

// The upper bound comes from kChannels - 1, so the text follows the channel limit.
std::string NoSuchChannelText(int channel) {
  return ChannelLabel(channel) + " does not exist: the channels are channel=0 to " +
         std::to_string(kChannels - 1);
}

// Returns static strings, so callers need not free them. Any value outside these cases gives
// "UNKNOWN".
const char* ChannelStateName(int state) {
  switch (state) {
    case VESSARO_CHANNEL_UNUSED:
      return "UNUSED";
    case VESSARO_CHANNEL_STOPPED:
      return "STOPPED";
    case VESSARO_CHANNEL_RUNNING:
      return "RUNNING";
    case VESSARO_CHANNEL_NO_SIGNAL:
      return "NO SIGNAL";
    case VESSARO_CHANNEL_FAILED:
      return "FAILED";
    case VESSARO_CHANNEL_GONE:
      return "GONE";
    default:
      return "UNKNOWN";
  }
}

// Sentences start in lower case because they follow a label and a colon. The SDK code is built for
// every state, but only FAILED and GONE use it.
std::string ChannelStateSentence(const VessaroChannelStatus& status) {
  const std::string code = "SDK code " + std::to_string(status.lastError);
  switch (status.state) {
    case VESSARO_CHANNEL_UNUSED:
      return "not in use by the settings";
    case VESSARO_CHANNEL_STOPPED:
      return "stopped: the capture does not snap";
    case VESSARO_CHANNEL_RUNNING:
      return "running";
    case VESSARO_CHANNEL_NO_SIGNAL:
      return "no signal on its input, its frames are black: check the camera and its cable";
    case VESSARO_CHANNEL_FAILED:
      return "failed to start, or its snapping ended with an error (" + code +
             "): the library's message names the cause; mend it, then load the settings again";
    case VESSARO_CHANNEL_GONE:
      return "went away (unplugged, or its driver unloaded; " + code +
             "): connect it again, then load the settings again";
    default:
      // An unknown state is printed as its raw number, so the user can still report it.
      return "in state " + std::to_string(status.state) + ", which this program does not know";
  }
}

}  // namespace vessaro::host
