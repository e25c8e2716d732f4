// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ChannelProbe.h"

#include <algorithm>

#include "MessageText.h"

namespace vessaro::rtsp {
namespace {

// Reads width and height only from fixed caps on the source's src pad. It leaves the report's
// zeros when the element, the pad or fixed caps are missing. It releases every reference it takes.
void ReadSize(GstElement* pipeline, ChannelReport& report) {
  GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
  if (!source) return;
  GstPad* pad = gst_element_get_static_pad(source, "src");
  GstCaps* caps = pad ? gst_pad_query_caps(pad, nullptr) : nullptr;
  if (caps && gst_caps_is_fixed(caps)) {
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(structure, "width", &report.width);
    gst_structure_get_int(structure, "height", &report.height);
  }
  if (caps) gst_caps_unref(caps);
  if (pad) gst_object_unref(pad);
  gst_object_unref(source);
}

// Drops the pipeline to NULL before the last unref, so its elements release the capture and their
// resources first.
void Stop(GstElement* pipeline) {
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

}  // namespace

ChannelProbe::ChannelProbe(const std::vector<std::string>& sources) {
  std::vector<GstElement*> pipelines;
  for (const std::string& source : sources) {
    ChannelReport report;
    GError* error = nullptr;
    GstElement* pipeline =
        gst_parse_launch((source + " name=source ! fakesink").c_str(), &error);
    if (!pipeline) {
      report.problem = error ? error->message : "cannot make its pipeline";
    } else if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
      report.problem = "it does not start";
    } else {
      report.givesPictures = true;
      ReadSize(pipeline, report);
    }
    g_clear_error(&error);
    // A null entry keeps pipelines[i] aligned with channels_[i].
    pipelines.push_back(pipeline);  // null too, to keep the order
    channels_.push_back(report);
  }
  // The messages, once every source has joined the capture: the library's
  // warnings reach the element that was starting when they were raised.
  for (size_t i = 0; i < pipelines.size(); ++i) {
    if (!pipelines[i]) continue;
    bool firstError = true;
    GstBus* bus = gst_element_get_bus(pipelines[i]);
    // Pops only errors and warnings, until the bus holds none of them. An error turns the channel
    // into one that gives no pictures, so it is stopped rather than held.
    while (GstMessage* message = gst_bus_pop_filtered(
               bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) {
      const std::string text = MessageText(message);
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        if (firstError) channels_[i].problem = text;  // the first says why
        firstError = false;
        channels_[i].givesPictures = false;
      } else if (std::find(messages_.begin(), messages_.end(), text) == messages_.end()) {
        messages_.push_back(text);
      }
      gst_message_unref(message);
    }
    gst_object_unref(bus);
    // Held pipelines are owned until the destructor stops them; the rest are stopped here.
    if (channels_[i].givesPictures)
      held_.push_back(pipelines[i]);
    else
      Stop(pipelines[i]);
  }
}

ChannelProbe::~ChannelProbe() {
  for (GstElement* pipeline : held_) Stop(pipeline);
}

}  // namespace vessaro::rtsp
