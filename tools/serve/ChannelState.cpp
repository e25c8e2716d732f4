// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ChannelState.h"

#include "StatusText.h"

namespace vessaro::serve {

// Turns a channel state code into the name that is logged and shown, naming any code it does not
// know UNUSED, and turns an error code into its status text.
const char* StateName(int state) {
  switch (state) {
    case VESSARO_CHANNEL_RUNNING:
      return "RUNNING";
    case VESSARO_CHANNEL_NO_SIGNAL:
      return "NO SIGNAL";
    case VESSARO_CHANNEL_GONE:
      return "GONE";
    case VESSARO_CHANNEL_FAILED:
      return "FAILED";
    case VESSARO_CHANNEL_STOPPED:
      return "STOPPED";
    default:
      return "UNUSED";
  }
}

// Code 0 gives an empty string rather than a status text.
std::string ErrorText(int code) {
  return code == 0 ? std::string() : vessaro::cgframe::StatusText(code);
}

}  // namespace vessaro::serve
