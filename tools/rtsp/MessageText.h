// SPDX-License-Identifier: LGPL-2.1-or-later
// The text of a GStreamer error or warning message, as the log shows it.
#pragma once

#include <string>

#include <gst/gst.h>

namespace vessaro::rtsp {

/// The text of an error or warning message ("unknown problem" without one).
/// Thread: any.
std::string MessageText(GstMessage* message);

}  // namespace vessaro::rtsp
