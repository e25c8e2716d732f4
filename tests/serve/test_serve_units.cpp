// SPDX-License-Identifier: LGPL-2.1-or-later
// The pure parts of vessaro-serve: which path is which resource, the encode
// times, and the three reports made from a sample of the channels.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json-glib/json-glib.h>

#include "AllowOrigin.h"
#include "EncodeHistogram.h"
#include "Reports.h"
#include "Routes.h"

namespace vessaro::serve {
namespace {

// Each case gives a path and the number of channels served, and the resource and zero-based
// channel index that FindRoute must return. A path's one-based number maps to an index, so
// "/channel/4/snapshot.jpg" with 4 channels gives channel 3. NotFound and the fixed resources
// carry -1.
TEST(Routes, EveryPathHasItsResource) {
  struct Case {
    const char* path;
    int channels;
    Resource resource;
    int channel;
  };
  // 4294967297 is 2^32 + 1, which is 1 modulo 2^32; it must still be NotFound. With 0 channels
  // served, even channel 1 is unknown.
  const Case cases[] = {
      {"/", 4, Resource::Page, -1},
      {"/serve.js", 4, Resource::Script, -1},
      {"/serve.css", 4, Resource::Style, -1},
      {"/favicon.svg", 4, Resource::Icon, -1},
      {"/state", 4, Resource::State, -1},
      {"/metrics", 4, Resource::Metrics, -1},
      {"/healthz", 4, Resource::Health, -1},
      {"/channel/1/stream.mjpeg", 4, Resource::Stream, 0},
      {"/channel/4/snapshot.jpg", 4, Resource::Snapshot, 3},
      // Channels not served, or not written plainly.
      {"/channel/3/stream.mjpeg", 2, Resource::NotFound, -1},
      {"/channel/0/stream.mjpeg", 4, Resource::NotFound, -1},
      {"/channel/01/stream.mjpeg", 4, Resource::NotFound, -1},
      {"/channel/-1/stream.mjpeg", 4, Resource::NotFound, -1},
      {"/channel/+1/stream.mjpeg", 4, Resource::NotFound, -1},
      {"/channel/4294967297/stream.mjpeg", 4, Resource::NotFound, -1},
      {"/channel/1/snapshot.jpg", 0, Resource::NotFound, -1},
      // Near misses.
      {"/channel/1/", 4, Resource::NotFound, -1},
      {"/channel/1", 4, Resource::NotFound, -1},
      {"/channel//stream.mjpeg", 4, Resource::NotFound, -1},
      {"/channel/1/stream.mjpeg/", 4, Resource::NotFound, -1},
      {"/channel/1/stream.mjpg", 4, Resource::NotFound, -1},
      {"/state/", 4, Resource::NotFound, -1},
      {"/STATE", 4, Resource::NotFound, -1},
      {"/index.html", 4, Resource::NotFound, -1},
      {"", 4, Resource::NotFound, -1},
  };
  // Each expectation streams the path, so a failing row is named among the table's cases.
  for (const Case& c : cases) {
    const Route route = FindRoute(c.path, c.channels);
    EXPECT_EQ(route.resource, c.resource) << c.path;
    EXPECT_EQ(route.channel, c.channel) << c.path;
  }
  // A NUL inside the path is part of it, not its end.
  EXPECT_EQ(FindRoute(std::string_view("/state\0x", 8), 4).resource, Resource::NotFound);
}

// Methods are matched exactly and with case: "get" and the empty string are refused just like the
// other verbs.
TEST(Routes, OnlyGetAndHeadAreAllowed) {
  for (const char* method : {"GET", "HEAD"}) EXPECT_TRUE(MethodAllowed(method)) << method;
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "get", ""})
    EXPECT_FALSE(MethodAllowed(method)) << method;
}

// Index 0 is the 0.0005 bound, index 2 is 0.002 and index 3 is 0.004. So 0.003 is first counted at
// index 3, and the sum is 0.0005 + 0.003 + 1.0 = 1.0035.
TEST(EncodeHistogram, CountsEachTimeUnderEveryBoundItFits) {
  EncodeHistogram histogram;
  histogram.Observe(0.0005);  // on the first bound: inside it
  histogram.Observe(0.003);
  histogram.Observe(1.0);  // above every bound: only in +Inf
  // count includes the observation above every bound, so it is 3 while the last finite bound holds
  // only 2.
  EXPECT_EQ(histogram.count(), 3u);
  EXPECT_DOUBLE_EQ(histogram.sum(), 1.0035);
  EXPECT_EQ(histogram.cumulative(0), 1u);
  EXPECT_EQ(histogram.cumulative(2), 1u);  // 0.002
  EXPECT_EQ(histogram.cumulative(3), 2u);  // 0.004
  EXPECT_EQ(histogram.cumulative(EncodeHistogram::kBounds.size() - 1), 2u);
}

// Builds a report with fixed figures of 25 frames per second and 768x576. The frame fields derive
// from the channel index: for index 0 the JSON reads back frameNumber and framesConverted 100 and
// framesLost 0, and for index 1 it reads back framesLost 1.
ChannelReport Report(int channel, int state, const char* device, int lastError = 0) {
  ChannelReport report;
  report.channel = channel;
  report.figures.status.state = state;
  report.figures.status.lastError = lastError;
  report.figures.status.framesPerSecond = 25;
  // snprintf with "%s" cuts a long device name to the fixed buffer and always ends it with a NUL.
  std::snprintf(report.figures.status.device, sizeof report.figures.status.device, "%s", device);
  report.figures.frame = {100 + channel, 1, 100 + channel, channel};
  report.width = 768;
  report.height = 576;
  return report;
}

// The boolean result tells health, and the same string is overwritten on each call. Channels are
// named one-based, so index 1 appears as "channel 2".
TEST(HealthText, HealthyOnlyWhenEveryChannelRuns) {
  std::string text;
  EXPECT_TRUE(HealthText({Report(0, VESSARO_CHANNEL_RUNNING, "simulated card 1"),
                          Report(1, VESSARO_CHANNEL_RUNNING, "simulated card 2")},
                         text));
  EXPECT_EQ(text, "OK: all 2 channel(s) RUNNING\n");

  EXPECT_FALSE(HealthText({Report(0, VESSARO_CHANNEL_RUNNING, "simulated card 1"),
                           Report(1, VESSARO_CHANNEL_NO_SIGNAL, "simulated card 2"),
                           Report(2, VESSARO_CHANNEL_GONE, "/dev/video3", -12)},
                          text));
  // A NO SIGNAL channel is listed with its state only, while one with an error code also gets that
  // code's text.
  EXPECT_NE(text.find("channel 2 (simulated card 2): NO SIGNAL\n"), std::string::npos) << text;
  EXPECT_NE(text.find("channel 3 (/dev/video3): GONE: The capture card's device is gone"),
            std::string::npos)
      << text;
  // When some channel fails, the running ones are left out of the text, so index 0 ("channel 1")
  // is absent.
  EXPECT_EQ(text.find("channel 1"), std::string::npos) << text;

  // An empty list is unhealthy and explained, not counted as every channel running.
  EXPECT_FALSE(HealthText({}, text));
  EXPECT_NE(text.find("no channel is served"), std::string::npos) << text;
}

TEST(StateJson, HoldsEveryFigureAndStaysValidWithAnyDeviceName) {
  // Counts are indexed by channel. Index 0 has 2 MJPEG + 1 RTSP = 3 clients and index 1 has 0 + 3
  // = 3, which the "clients" checks below expect.
  ClientCounts clients;
  clients.mjpeg = {2, 0, 0, 0};
  clients.rtsp = {1, 3, 0, 0};
  // A driver's name that is not UTF-8, and one with a quote and a backslash.
  const std::string json =
      StateJson({Report(0, VESSARO_CHANNEL_RUNNING, "card \"A\\1\""),
                 Report(1, VESSARO_CHANNEL_GONE, "bad \xff\xfe name", -12)},
                clients, 12.5);
  // Parsing the whole output with json-glib proves the escaping kept it valid JSON; -1 reads up to
  // the NUL.
  JsonParser* parser = json_parser_new();
  GError* error = nullptr;
  ASSERT_TRUE(json_parser_load_from_data(parser, json.c_str(), -1, &error))
      << (error ? error->message : "") << "\n"
      << json;
  JsonObject* root = json_node_get_object(json_parser_get_root(parser));
  EXPECT_STREQ(json_object_get_string_member(root, "version"), VESSARO_VERSION);
  EXPECT_DOUBLE_EQ(json_object_get_double_member(root, "uptimeSeconds"), 12.5);
  JsonArray* channels = json_object_get_array_member(root, "channels");
  ASSERT_EQ(json_array_get_length(channels), 2u);

  JsonObject* first = json_array_get_object_element(channels, 0);
  // "channel" is one-based, so index 0 is reported as 1.
  const std::pair<const char*, int64_t> numbers[] = {
      {"channel", 1},   {"frameNumber", 100}, {"framesConverted", 100}, {"framesLost", 0},
      {"width", 768},   {"height", 576},      {"lastError", 0},         {"clients", 3}};
  for (const auto& [name, value] : numbers)
    EXPECT_EQ(json_object_get_int_member(first, name), value) << name;
  JsonObject* byProtocol = json_object_get_object_member(first, "clientsByProtocol");
  ASSERT_NE(byProtocol, nullptr);
  EXPECT_EQ(json_object_get_int_member(byProtocol, "mjpeg"), 2);
  EXPECT_EQ(json_object_get_int_member(byProtocol, "rtsp"), 1);
  EXPECT_DOUBLE_EQ(json_object_get_double_member(first, "framesPerSecond"), 25);
  EXPECT_STREQ(json_object_get_string_member(first, "state"), "RUNNING");
  // The quote and backslash come back unchanged after escaping and parsing.
  EXPECT_STREQ(json_object_get_string_member(first, "device"), "card \"A\\1\"");
  EXPECT_STREQ(json_object_get_string_member(first, "lastErrorText"), "");

  JsonObject* second = json_array_get_object_element(channels, 1);
  EXPECT_EQ(json_object_get_int_member(second, "channel"), 2);
  EXPECT_STREQ(json_object_get_string_member(second, "state"), "GONE");
  // The invalid bytes are not expected back as they were; only that the device string is valid
  // UTF-8 is checked.
  EXPECT_TRUE(g_utf8_validate(json_object_get_string_member(second, "device"), -1, nullptr));
  EXPECT_EQ(json_object_get_int_member(second, "lastError"), -12);
  // Error -12 yields text containing "gone", the same code HealthText describes as the device
  // being gone.
  EXPECT_NE(std::strstr(json_object_get_string_member(second, "lastErrorText"), "gone"),
            nullptr);
  EXPECT_EQ(json_object_get_int_member(second, "framesLost"), 1);
  EXPECT_EQ(json_object_get_int_member(second, "clients"), 3);
  // The parser owns every node and object read through it, so it is released only after the last
  // lookup.
  g_object_unref(parser);
}

// OriginProblem returns an empty string for an accepted origin. Otherwise it returns a message
// that shows a well-formed example.
TEST(AllowOrigin, OnlyOriginsAsBrowsersSendThem) {
  // origin, taken
  const std::pair<const char*, bool> cases[] = {
      {"https://dashboard.example", true},
      {"http://192.0.2.7:3000", true},
      {"http://[2001:db8::1]:8080", true},
      {"*", true},
      {"https://dashboard.example/", false},       // a path
      {"https://dashboard.example/page", false},
      {"https://dashboard.example?x=1", false},
      {"https://user@dashboard.example", false},
      {"https://Dashboard.example", false},        // browsers send lower case
      {"https://dashboard.example:443", false},    // and no default port
      {"http://dashboard.example:80", false},
      {"ftp://dashboard.example", false},
      {"dashboard.example", false},
      {"", false},
      {"https://", false},
      {"https://a.example\r\nSet-Cookie: x=1", false},
      {"https://a.example x", false},
  };
  for (const auto& [origin, taken] : cases) {
    const std::string problem = OriginProblem(origin);
    // Streaming the problem text makes a wrongly refused origin show why it was refused.
    EXPECT_EQ(problem.empty(), taken) << origin << ": " << problem;
    if (!taken) {
      EXPECT_NE(problem.find("e.g. https://dashboard.example"), std::string::npos);
    }
  }
}

/// The value of the sample `name` exactly (labels included), or -1.
double Sample(const std::string& text, const std::string& name) {
  // Matching a newline, the exact name and a space finds only whole samples, never one whose name
  // merely begins the same way. A sample on the text's first line has no newline before it and is
  // not found.
  const size_t at = text.find("\n" + name + " ");
  if (at == std::string::npos) return -1;
  // Skips the newline and the space (the + 2). stod reads the number and stops at the line's end.
  return std::stod(text.substr(at + name.size() + 2));
}

// Channel index 0 observes 0.003 twice and 0.2 once. That gives 0 under le 0.0005, 2 under 0.004,
// 3 under +Inf, and a sum of 0.206. Index 1 observes nothing, so its count is 0.
TEST(MetricsText, OneStatePerChannelAndCumulativeEncodeTimes) {
  ClientCounts clients;
  clients.mjpeg = {3, 1, 0, 0};
  clients.rtsp = {0, 2, 0, 0};
  // One histogram per possible channel. Only the entries of the channels passed in are reported.
  std::array<EncodeHistogram, kMaxChannels> encodeTimes;
  encodeTimes[0].Observe(0.003);
  encodeTimes[0].Observe(0.003);
  encodeTimes[0].Observe(0.2);
  const std::string text =
      MetricsText({Report(0, VESSARO_CHANNEL_RUNNING, "simulated card 1"),
                   Report(1, VESSARO_CHANNEL_NO_SIGNAL, "simulated card 2")},
                  clients, encodeTimes);
  const std::pair<const char*, double> samples[] = {
      {"vessaro_frames_total{channel=\"1\"}", 100},
      {"vessaro_frames_lost_total{channel=\"2\"}", 1},
      {"vessaro_channel_up{channel=\"1\"}", 1},
      {"vessaro_channel_up{channel=\"2\"}", 0},
      {"vessaro_frames_per_second{channel=\"1\"}", 25},
      {"vessaro_clients{channel=\"1\",protocol=\"mjpeg\"}", 3},
      {"vessaro_clients{channel=\"1\",protocol=\"rtsp\"}", 0},
      {"vessaro_clients{channel=\"2\",protocol=\"rtsp\"}", 2},
      {"vessaro_jpeg_encode_seconds_bucket{channel=\"1\",le=\"0.0005\"}", 0},
      {"vessaro_jpeg_encode_seconds_bucket{channel=\"1\",le=\"0.004\"}", 2},
      {"vessaro_jpeg_encode_seconds_bucket{channel=\"1\",le=\"+Inf\"}", 3},
      {"vessaro_jpeg_encode_seconds_count{channel=\"1\"}", 3},
      {"vessaro_jpeg_encode_seconds_sum{channel=\"1\"}", 0.206},
      {"vessaro_jpeg_encode_seconds_count{channel=\"2\"}", 0},
  };
  for (const auto& [name, value] : samples) EXPECT_DOUBLE_EQ(Sample(text, name), value) << name;
  // Every channel gets one gauge per state, and exactly the current state is 1: channel 2 is NO
  // SIGNAL, so the other four read 0.
  for (const char* state : {"RUNNING", "NO SIGNAL", "GONE", "FAILED", "STOPPED"}) {
    EXPECT_EQ(Sample(text, std::string("vessaro_channel_state{channel=\"2\",state=\"") + state +
                               "\"}"),
              std::strcmp(state, "NO SIGNAL") == 0 ? 1 : 0)
        << state;
  }
  // Only served channels appear.
  EXPECT_EQ(text.find("channel=\"3\""), std::string::npos);
  // The last line must also end in a newline.
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace vessaro::serve
