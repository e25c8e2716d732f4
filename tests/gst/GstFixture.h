// SPDX-License-Identifier: LGPL-2.1-or-later
// The GStreamer element tests' fixture: GStreamer started once, the plugins
// of this build on GST_PLUGIN_PATH (set by CTest), a fresh simulator with four
// cards on request only, and CardConfig.xml beside the test program, where
// the library looks without settings-dir.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <vessaro/CGSim.h>

namespace vessaro::testing {

inline std::string ProgramFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<size_t>(length));
  return text.substr(0, text.rfind('/'));
}

/// CardConfig.xml with `captures` Capture elements (each "<Capture>...</Capture>").
inline void WriteCardConfig(int videoFormat, const std::string& captures) {
  std::ofstream(ProgramFolder() + "/CardConfig.xml", std::ios::trunc)
      << "<?xml version=\"1.0\"?>\n<Config><CardParam><CardType>qp</CardType><VideoFormat>"
      << videoFormat
      << "</VideoFormat><VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>"
      << captures << "</Config>\n";
}

inline std::string Capture(int width, int height, int rotate = 3, int crop = 0) {
  const std::string margin = std::to_string(crop);
  return "<Capture><ImageSize width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) +
         "\"/><ImageParam brightness=\"128\" contrast=\"128\" hue=\"128\" "
         "saturation=\"128\"/><Crop left=\"" +
         margin + "\" right=\"" + margin + "\" top=\"" + margin + "\" bottom=\"" + margin +
         "\"/><Rotate>" + std::to_string(rotate) + "</Rotate></Capture>";
}

/// A harness over one element, on the system clock (the element's
/// timestamps are running times of the pipeline clock). Not yet playing.
struct Harness {
  GstHarness* h;
  explicit Harness(const char* factory) : h(gst_harness_new(factory)) {
    gst_harness_use_systemclock(h);
  }
  ~Harness() { gst_harness_teardown(h); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
};

/// Delivers frames on `card` until the harness has a buffer; the buffer, or
/// null after `attempts` frames.
inline GstBuffer* PullDelivering(GstHarness* h, int card, int attempts = 200) {
  for (int i = 0; i < attempts; ++i) {
    CGSimDeliverFrames(card, 1);
    for (int spin = 0; spin < 20; ++spin) {
      if (GstBuffer* buffer = gst_harness_try_pull(h)) return buffer;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return nullptr;
}

/// The running time of `element`'s pipeline now.
inline GstClockTime RunningTimeNow(GstElement* element) {
  GstClock* clock = gst_element_get_clock(element);
  if (!clock) return GST_CLOCK_TIME_NONE;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  return now - gst_element_get_base_time(element);
}

/// Warnings and errors a bus carried, as "source: warning|error: text" lines.
inline std::string BusProblems(GstBus* bus) {
  std::string text;
  while (GstMessage* message = gst_bus_pop_filtered(
             bus, static_cast<GstMessageType>(GST_MESSAGE_WARNING | GST_MESSAGE_ERROR))) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
      gst_message_parse_warning(message, &error, &debug);
    else
      gst_message_parse_error(message, &error, &debug);
    text += std::string(GST_MESSAGE_SRC_NAME(message)) +
            (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING ? ": warning: " : ": error: ") +
            error->message + "\n";
    g_clear_error(&error);
    g_free(debug);
    gst_message_unref(message);
  }
  return text;
}

/// A warning, error or info message as an application reads it.
struct Posted {
  GstMessageType type;
  std::string source;  ///< the element's name
  std::string text;    ///< the GError's message
  std::string debug;   ///< the debug string, "" when none
};

/// The warnings, errors and infos a bus carried, in order.
inline std::vector<Posted> BusMessages(GstBus* bus) {
  std::vector<Posted> posted;
  while (GstMessage* message = gst_bus_pop_filtered(
             bus, static_cast<GstMessageType>(GST_MESSAGE_WARNING | GST_MESSAGE_ERROR |
                                              GST_MESSAGE_INFO))) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
      gst_message_parse_warning(message, &error, &debug);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
      gst_message_parse_error(message, &error, &debug);
    else
      gst_message_parse_info(message, &error, &debug);
    posted.push_back({GST_MESSAGE_TYPE(message), GST_MESSAGE_SRC_NAME(message), error->message,
                      debug ? debug : ""});
    g_clear_error(&error);
    g_free(debug);
    gst_message_unref(message);
  }
  return posted;
}

/// The posted messages of `type`.
inline std::vector<Posted> OfType(const std::vector<Posted>& posted, GstMessageType type) {
  std::vector<Posted> found;
  for (const Posted& message : posted)
    if (message.type == type) found.push_back(message);
  return found;
}

class GstTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
  void SetUp() override {
    CGSimReset(4);
    CGSimSetTraceEnabled(0);
  }
};

}  // namespace vessaro::testing
