// SPDX-License-Identifier: LGPL-2.1-or-later
// The server's three reports of the channels, each made from the last sample
// of the capture and the clients of the moment: /state (JSON, for the page
// and scripts), /metrics (Prometheus' text format) and /healthz (a verdict
// and one line per channel that is not RUNNING). Pure functions of their
// inputs. Thread: any.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "CaptureService.h"
#include "EncodeHistogram.h"

namespace vessaro::serve {

/// Clients of each channel (from 0), per protocol.
struct ClientCounts {
  std::array<int, kMaxChannels> mjpeg{};  ///< MJPEG stream clients
  std::array<int, kMaxChannels> rtsp{};   ///< RTSP clients streaming it
};

/// {"version", "uptimeSeconds", "channels": [{"channel" (from 1), "state",
/// "framesPerSecond", "frameNumber", "framesLost", "framesConverted",
/// "device", "width", "height", "lastError" (the card SDK's code, 0 for
/// none), "lastErrorText", "clients" (all watching it), "clientsByProtocol"
/// ({"mjpeg", "rtsp"})}]}.
std::string StateJson(const std::vector<ChannelReport>& reports, const ClientCounts& clients,
                      double uptimeSeconds);

/// The metrics in Prometheus' text exposition format, version 0.0.4; the
/// histograms by channel (from 0).
std::string MetricsText(const std::vector<ChannelReport>& reports, const ClientCounts& clients,
                        const std::array<EncodeHistogram, kMaxChannels>& encodeTimes);

/// True when there is a channel and every one is RUNNING. `text` gets "OK"
/// and the channel count, or one line per channel that is not RUNNING
/// ("channel 2 (simulated card 2): NO SIGNAL"), or why there is none.
bool HealthText(const std::vector<ChannelReport>& reports, std::string& text);

}  // namespace vessaro::serve
