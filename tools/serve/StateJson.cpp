// SPDX-License-Identifier: LGPL-2.1-or-later
#include <json-glib/json-glib.h>

#include "ChannelState.h"
#include "ServedStates.h"
#include "Reports.h"

namespace vessaro::serve {
namespace {

// Adds one named string member to the open object; json-glib wants the member name set just before
// its value, so the two calls stay paired.
void AddString(JsonBuilder* builder, const char* name, const std::string& value) {
  // A device name comes from a driver: made valid UTF-8 first, which JSON
  // needs; the generator escapes the rest.
  gchar* valid = g_utf8_make_valid(value.c_str(), -1);
  json_builder_set_member_name(builder, name);
  json_builder_add_string_value(builder, valid);
  g_free(valid);
}

void AddInt(JsonBuilder* builder, const char* name, int64_t value) {
  json_builder_set_member_name(builder, name);
  json_builder_add_int_value(builder, value);
}

}  // namespace

// Builds one JSON object holding the version, the uptime and a "channels" array with one object
// per report, in report order; an empty vector gives an empty array.
std::string StateJson(const std::vector<ChannelReport>& reports, const ClientCounts& clients,
                      double uptimeSeconds) {
  JsonBuilder* builder = json_builder_new();
  json_builder_begin_object(builder);
  AddString(builder, "version", VESSARO_VERSION);
  json_builder_set_member_name(builder, "uptimeSeconds");
  json_builder_add_double_value(builder, uptimeSeconds);
  json_builder_set_member_name(builder, "channels");
  json_builder_begin_array(builder);
  for (const ChannelReport& report : reports) {
    const VessaroChannelStatus& status = report.figures.status;
    const VessaroFrameInfo& frame = report.figures.frame;
    json_builder_begin_object(builder);
    // Channels count from 0 inside and are shown from 1, so report channel 0 is written as
    // "channel": 1.
    AddInt(builder, "channel", report.channel + 1);
    AddString(builder, "state", host::ChannelStateName(status.state));
    json_builder_set_member_name(builder, "framesPerSecond");
    json_builder_add_double_value(builder, status.framesPerSecond);
    AddInt(builder, "frameNumber", frame.frameNumber);
    AddInt(builder, "framesLost", frame.framesLost);
    AddInt(builder, "framesConverted", frame.framesConverted);
    AddString(builder, "device", status.device);
    AddInt(builder, "width", report.width);
    AddInt(builder, "height", report.height);
    AddInt(builder, "lastError", status.lastError);
    AddString(builder, "lastErrorText", ErrorText(status.lastError));
    // The client tallies are indexed by the zero-based channel. With 2 MJPEG clients and 1 RTSP
    // client, "clients" is 3.
    const int mjpeg = clients.mjpeg[static_cast<size_t>(report.channel)];
    const int rtsp = clients.rtsp[static_cast<size_t>(report.channel)];
    AddInt(builder, "clients", mjpeg + rtsp);
    json_builder_set_member_name(builder, "clientsByProtocol");
    json_builder_begin_object(builder);
    AddInt(builder, "mjpeg", mjpeg);
    AddInt(builder, "rtsp", rtsp);
    json_builder_end_object(builder);
    json_builder_end_object(builder);
  }
  json_builder_end_array(builder);
  json_builder_end_object(builder);

  JsonNode* root = json_builder_get_root(builder);
  JsonGenerator* generator = json_generator_new();
  json_generator_set_root(generator, root);
  // With no length wanted, the generator returns a newly allocated text, which is copied into the
  // std::string before being freed.
  gchar* data = json_generator_to_data(generator, nullptr);
  std::string text(data);
  g_free(data);
  g_object_unref(generator);
  // The builder's root comes with a reference of its own, dropped once the generator is gone; the
  // builder goes last.
  json_node_unref(root);
  g_object_unref(builder);
  return text;
}

}  // namespace vessaro::serve
