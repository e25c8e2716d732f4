// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ChannelState.h"
#include "ServedStates.h"
#include "Reports.h"

namespace vessaro::serve {

// Fills text and returns true only when every channel is RUNNING; an empty list or any other state
// gives false, with one line per channel not running.
bool HealthText(const std::vector<ChannelReport>& reports, std::string& text) {
  text.clear();
  if (reports.empty()) {
    text = "no channel is served: the settings file could not be read or uses no channel (see "
           "the log); mend it and send SIGHUP\n";
    return false;
  }
  for (const ChannelReport& r : reports) {
    const VessaroChannelStatus& status = r.figures.status;
    if (status.state == VESSARO_CHANNEL_RUNNING) continue;
    // Channels are shown from 1, so channel 0 prints as channel 1.
    text += "channel " + std::to_string(r.channel + 1) + " (" + status.device + "): " +
            host::ChannelStateName(status.state);
    if (status.lastError != 0) text += ": " + ErrorText(status.lastError);
    text += "\n";
  }
  // Any line written means some channel is not running.
  if (!text.empty()) return false;
  text = "OK: all " + std::to_string(reports.size()) + " channel(s) RUNNING\n";
  return true;
}

}  // namespace vessaro::serve
