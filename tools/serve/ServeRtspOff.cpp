// SPDX-License-Identifier: LGPL-2.1-or-later
// ServeRtsp in a build without GStreamer's RTSP server: nothing is served.
#include "ServeRtsp.h"

namespace vessaro::serve {

// Empty, because nothing is shared with other threads: `state_` is never set and stays null.
struct ServeRtsp::State {};

bool ServeRtsp::available() { return false; }

// Tells the caller that this build has no RTSP server.
std::string ServeRtsp::ChooseEncoder(const std::string&, std::string& problem) {
  problem = "this vessaro-serve was built without GStreamer's RTSP server "
            "(libgstrtspserver-1.0-dev)";
  return {};
}

ServeRtsp::ServeRtsp(CaptureService& capture, ServeRtspSetup setup)
    : capture_(capture), setup_(std::move(setup)) {}

ServeRtsp::~ServeRtsp() = default;

// Same cause as ChooseEncoder, with the added hint that --no-rtsp serves HTTP alone.
bool ServeRtsp::Listen(std::string& problem) {
  problem = "this vessaro-serve was built without GStreamer's RTSP server "
            "(libgstrtspserver-1.0-dev); --no-rtsp serves HTTP alone";
  return false;
}

// The rest do nothing: no URL or note, 0 viewers, and Close has nothing to end.
void ServeRtsp::ServeChannels(int) {}
std::string ServeRtsp::url() const { return {}; }
std::string ServeRtsp::GrowthNote(int, int) const { return {}; }
int ServeRtsp::Viewers(int) const { return 0; }
void ServeRtsp::Close() {}

}  // namespace vessaro::serve
