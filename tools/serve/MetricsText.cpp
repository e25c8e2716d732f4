// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cstdio>
#include <cstdlib>

#include "ChannelState.h"
#include "ServedStates.h"
#include "Reports.h"

namespace vessaro::serve {
namespace {

/// The shortest text that reads back as `value` ("0.0005", not
/// "0.00050000000000000001"): bucket bounds stay the same labels.
std::string Number(double value) {
  char text[32];
  // The %g precision rises from 6 until the text parses back to exactly `value`; 17 significant
  // digits give back any double, so the loop ends there at the latest. For example, 0.0005 already
  // reads back at precision 6 as "0.0005". A NaN never compares equal, so it runs to 17 and gives
  // "nan".
  for (int precision = 6; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// Reports number channels from 0, but labels number them from 1, so channel 0 is labelled
// channel="1".
std::string Channel(int channel) { return "channel=\"" + std::to_string(channel + 1) + "\""; }

// Each family gets its HELP and TYPE lines once, before all of its samples.
void Head(std::string& text, const char* name, const char* type, const char* help) {
  text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

// Each family is written whole, one sample per report, before the next family starts, so the
// samples of one name stay together.
std::string MetricsText(const std::vector<ChannelReport>& reports, const ClientCounts& clients,
                        const std::array<EncodeHistogram, kMaxChannels>& encodeTimes) {
  std::string text;
  Head(text, "vessaro_frames_total", "counter",
       "Frames the library converted for the channel since snapping last started.");
  for (const ChannelReport& r : reports)
    text += "vessaro_frames_total{" + Channel(r.channel) + "} " +
            std::to_string(r.figures.frame.framesConverted) + "\n";

  Head(text, "vessaro_frames_lost_total", "counter",
       "Frames the card numbered but the library never got or could not convert.");
  for (const ChannelReport& r : reports)
    text += "vessaro_frames_lost_total{" + Channel(r.channel) + "} " +
            std::to_string(r.figures.frame.framesLost) + "\n";

  Head(text, "vessaro_channel_up", "gauge", "1 when the channel is RUNNING, else 0.");
  for (const ChannelReport& r : reports)
    text += "vessaro_channel_up{" + Channel(r.channel) + "} " +
            (r.figures.status.state == VESSARO_CHANNEL_RUNNING ? "1" : "0") + "\n";

  Head(text, "vessaro_channel_state", "gauge",
       "1 for the state the channel is in, 0 for the others.");
  for (const ChannelReport& r : reports) {
    // Each channel gets one sample per served state, and the state it is in is the only one marked
    // 1.
    for (int state : kServedStates)
      text += "vessaro_channel_state{" + Channel(r.channel) + ",state=\"" + host::ChannelStateName(state) +
              "\"} " + (r.figures.status.state == state ? "1" : "0") + "\n";
  }

  Head(text, "vessaro_frames_per_second", "gauge",
       "Frames converted per second over about the last second.");
  for (const ChannelReport& r : reports)
    text += "vessaro_frames_per_second{" + Channel(r.channel) + "} " +
            Number(r.figures.status.framesPerSecond) + "\n";

  Head(text, "vessaro_clients", "gauge", "Clients watching the channel, by protocol.");
  for (const ChannelReport& r : reports) {
    // r.channel indexes the client arrays directly, so it must be from 0 and below kMaxChannels.
    text += "vessaro_clients{" + Channel(r.channel) + ",protocol=\"mjpeg\"} " +
            std::to_string(clients.mjpeg[static_cast<size_t>(r.channel)]) + "\n";
    text += "vessaro_clients{" + Channel(r.channel) + ",protocol=\"rtsp\"} " +
            std::to_string(clients.rtsp[static_cast<size_t>(r.channel)]) + "\n";
  }

  Head(text, "vessaro_jpeg_encode_seconds", "histogram",
       "Time to encode one picture of the channel as JPEG (once for all its clients).");
  for (const ChannelReport& r : reports) {
    const EncodeHistogram& h = encodeTimes[static_cast<size_t>(r.channel)];
    // Buckets are cumulative: bucket i counts encodes at or below bound i. The +Inf bucket below
    // equals the count, as the format requires.
    for (size_t i = 0; i < EncodeHistogram::kBounds.size(); ++i)
      text += "vessaro_jpeg_encode_seconds_bucket{" + Channel(r.channel) + ",le=\"" +
              Number(EncodeHistogram::kBounds[i]) + "\"} " + std::to_string(h.cumulative(i)) +
              "\n";
    text += "vessaro_jpeg_encode_seconds_bucket{" + Channel(r.channel) + ",le=\"+Inf\"} " +
            std::to_string(h.count()) + "\n";
    text += "vessaro_jpeg_encode_seconds_sum{" + Channel(r.channel) + "} " + Number(h.sum()) +
            "\n";
    text += "vessaro_jpeg_encode_seconds_count{" + Channel(r.channel) + "} " +
            std::to_string(h.count()) + "\n";
  }
  return text;
}

}  // namespace vessaro::serve
