// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro1src and vessaro2src through GStreamer's check library: caps from
// the settings, timestamps, offsets and DISCONT, properties, the shared
// capture and state changes that never hang.
#include <dlfcn.h>

#include <algorithm>
#include <future>
#include <memory>

#include <string>
#include <thread>
#include <vector>

#include <vessaro/Vessaro.h>

#include "GstFixture.h"

namespace vessaro::testing {
namespace {

struct CapsCase {
  const char* name;
  int videoFormat;
  std::string captures;
  int channel;
  const char* format;
  int width;
  int height;
};

class CapsTest : public GstTest, public ::testing::WithParamInterface<CapsCase> {};

TEST_P(CapsTest, CapsSayWhatTheSettingsProduce) {
  const CapsCase& c = GetParam();
  WriteCardConfig(c.videoFormat, c.captures);
  Harness harness("vessaro2src");
  g_object_set(harness.h->element, "channel", c.channel, nullptr);
  gst_harness_play(harness.h);
  GstBuffer* buffer = PullDelivering(harness.h, c.channel + 1);
  ASSERT_NE(buffer, nullptr);
  GstCaps* caps = gst_pad_get_current_caps(harness.h->sinkpad);
  ASSERT_NE(caps, nullptr);
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
  EXPECT_STREQ(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)), c.format);
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), c.width);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), c.height);
  // The simulator's rate: CGSimReset leaves frames on request (0/1).
  EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), 0);
  EXPECT_EQ(gst_buffer_get_size(buffer), GST_VIDEO_INFO_SIZE(&info));
  gst_caps_unref(caps);
  gst_buffer_unref(buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CapsTest,
    ::testing::Values(CapsCase{"Grey", 5, Capture(64, 48), 0, "GRAY8", 64, 48},
                      CapsCase{"GreyOddWidth", 6, Capture(63, 21), 0, "GRAY8", 63, 21},
                      CapsCase{"ColourTurnedCropped", 1, Capture(64, 48) + Capture(64, 48, 0, 4), 1,
                               "BGR", 40, 56},
                      CapsCase{"Colour16Bit", 2, Capture(50, 30), 0, "BGR", 50, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GstTest, Vessaro1srcGivesTheStitchedPicture) {
  // CardSetting.ini with two cameras of 160 x 120 beside the program.
  CardParam param;
  param.cameraCount = 2;
  param.width = 160;
  param.height = 120;
  ASSERT_EQ(SetCardParam(param), 1);
  Harness harness("vessaro1src");
  gst_harness_play(harness.h);
  GstBuffer* buffer = PullDelivering(harness.h, 1);
  ASSERT_NE(buffer, nullptr);
  GstCaps* caps = gst_pad_get_current_caps(harness.h->sinkpad);
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
  EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_GRAY8);
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 320);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 120);
  EXPECT_EQ(gst_buffer_get_size(buffer), GST_VIDEO_INFO_SIZE(&info));
  EXPECT_TRUE(GST_BUFFER_PTS_IS_VALID(buffer));
  gst_caps_unref(caps);
  gst_buffer_unref(buffer);
}

TEST_F(GstTest, FrameRateIsTheSimulatorsRate) {
  WriteCardConfig(5, Capture(32, 24));
  CGSimSetFrameRate(25);
  Harness harness("vessaro2src");
  gst_harness_play(harness.h);
  GstBuffer* buffer = gst_harness_pull(harness.h);
  ASSERT_NE(buffer, nullptr);
  GstCaps* caps = gst_pad_get_current_caps(harness.h->sinkpad);
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
  EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), 25);
  EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&info), 1);
  EXPECT_EQ(GST_BUFFER_DURATION(buffer), GST_SECOND / 25);
  // Latency: one frame, live.
  GstQuery* query = gst_query_new_latency();
  ASSERT_TRUE(gst_pad_peer_query(harness.h->sinkpad, query));
  gboolean live = FALSE;
  GstClockTime min = 0, max = 0;
  gst_query_parse_latency(query, &live, &min, &max);
  EXPECT_TRUE(live);
  EXPECT_EQ(min, GST_SECOND / 25);
  gst_query_unref(query);
  gst_caps_unref(caps);
  gst_buffer_unref(buffer);
}

TEST_F(GstTest, TimestampsAreCaptureTimesAndOffsetsFrameNumbers) {
  WriteCardConfig(5, Capture(32, 24));
  Harness harness("vessaro2src");
  gst_harness_play(harness.h);
  GstBuffer* first = PullDelivering(harness.h, 1);
  ASSERT_NE(first, nullptr);
  guint64 offset = GST_BUFFER_OFFSET(first);
  GstClockTime pts = GST_BUFFER_PTS(first);
  gst_buffer_unref(first);
  for (int i = 0; i < 5; ++i) {
    const GstClockTime before = RunningTimeNow(harness.h->element);
    ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
    GstBuffer* buffer = gst_harness_pull(harness.h);
    const GstClockTime after = RunningTimeNow(harness.h->element);
    ASSERT_NE(buffer, nullptr);
    // The frame reached the library between the two readings of the clock.
    EXPECT_GE(GST_BUFFER_PTS(buffer), before);
    EXPECT_LE(GST_BUFFER_PTS(buffer), after);
    EXPECT_GT(GST_BUFFER_PTS(buffer), pts);
    EXPECT_EQ(GST_BUFFER_OFFSET(buffer), offset + 1);
    EXPECT_EQ(GST_BUFFER_OFFSET_END(buffer), offset + 2);
    EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT));
    offset = GST_BUFFER_OFFSET(buffer);
    pts = GST_BUFFER_PTS(buffer);
    gst_buffer_unref(buffer);
  }
  gint64 converted = 0;
  g_object_get(harness.h->element, "frames-converted", &converted, nullptr);
  EXPECT_GE(converted, 6);
}

TEST_F(GstTest, LostFramesSetDiscontAndCount) {
  WriteCardConfig(5, Capture(32, 24));
  Harness harness("vessaro2src");
  gst_harness_play(harness.h);
  GstBuffer* first = PullDelivering(harness.h, 1);
  ASSERT_NE(first, nullptr);
  const guint64 offset = GST_BUFFER_OFFSET(first);
  gst_buffer_unref(first);
  // Two frames the library cannot convert (the card's memory cannot be
  // locked), then one it can.
  CGSimFailCall("CGStaticMemLock", -1, 2);
  ASSERT_EQ(CGSimDeliverFrames(1, 3), 3);
  GstBuffer* buffer = gst_harness_pull(harness.h);
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT));
  EXPECT_EQ(GST_BUFFER_OFFSET(buffer), offset + 3);
  gint64 lost = 0;
  g_object_get(harness.h->element, "frames-lost", &lost, nullptr);
  EXPECT_EQ(lost, 2);
  gst_buffer_unref(buffer);
  // Back to consecutive frames: no DISCONT.
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  buffer = gst_harness_pull(harness.h);
  ASSERT_NE(buffer, nullptr);
  EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT));
  gst_buffer_unref(buffer);
}

TEST_F(GstTest, ElementsShareTheCaptureAndNeverStopItUnderEachOther) {
  WriteCardConfig(5, Capture(32, 24) + Capture(32, 24));
  CGSimSetFrameRate(100);
  auto second = std::make_unique<Harness>("vessaro2src");
  g_object_set(second->h->element, "channel", 1, nullptr);
  {
    Harness first("vessaro2src");
    gst_harness_play(first.h);
    gst_harness_play(second->h);
    for (int i = 0; i < 3; ++i) {
      gst_buffer_unref(gst_harness_pull(first.h));
      gst_buffer_unref(gst_harness_pull(second->h));
    }
  }  // the first element stops
  gint64 before = 0;
  g_object_get(second->h->element, "frames-converted", &before, nullptr);
  for (int i = 0; i < 5; ++i) {
    GstBuffer* buffer = gst_harness_pull(second->h);
    ASSERT_NE(buffer, nullptr) << "the second element lost its frames when the first stopped";
    gst_buffer_unref(buffer);
  }
  gint64 after = 0;
  g_object_get(second->h->element, "frames-converted", &after, nullptr);
  EXPECT_GT(after, before) << "the frame counters restarted: the cards were started again";
  second.reset();
  // The last element stopped the cards.
  const long long captured = CGSimFramesCaptured(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(CGSimFramesCaptured(1), captured);
}

// A flush wakes the flushed element's wait at once, with no frame coming
// (flush stop returns only once the streaming thread left its wait), and
// leaves the cards and the other element alone: it takes the next frames of
// its channel. (GstBaseSrc restarts a flushed source's task only with a
// seek, which a live source refuses.)
TEST_F(GstTest, FlushWakesOneElementAndNoOther) {
  WriteCardConfig(5, Capture(32, 24) + Capture(32, 24));  // frames only on request
  Harness flushed("vessaro2src");
  Harness other("vessaro2src");
  g_object_set(other.h->element, "channel", 1, nullptr);
  gst_harness_play(flushed.h);
  gst_harness_play(other.h);
  for (auto [harness, card] : {std::make_pair(&flushed, 1), std::make_pair(&other, 2)}) {
    GstBuffer* buffer = PullDelivering(harness->h, card);
    ASSERT_NE(buffer, nullptr) << "card " << card;
    gst_buffer_unref(buffer);
  }
  auto flush = std::async(std::launch::async, [&flushed] {
    return gst_harness_push_upstream_event(flushed.h, gst_event_new_flush_start()) &&
           gst_harness_push_upstream_event(flushed.h, gst_event_new_flush_stop(TRUE));
  });
  ASSERT_EQ(flush.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the flush waited for a frame";
  EXPECT_TRUE(flush.get());
  for (int i = 0; i < 3; ++i) {
    GstBuffer* buffer = PullDelivering(other.h, 2);
    ASSERT_NE(buffer, nullptr) << "the other element stopped with the flushed one";
    gst_buffer_unref(buffer);
  }
}

// NULL -> PLAYING -> NULL many times, with frames, without any frame (the
// streaming thread waits for one) and without cards (the element fails).
struct CycleCase {
  const char* name;
  int cards;
  double rate;
  bool plays;
};

class StateCycleTest : public GstTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(StateCycleTest, NeverHangs) {
  const CycleCase& c = GetParam();
  WriteCardConfig(5, Capture(32, 24));
  CGSimReset(c.cards);
  CGSimSetTraceEnabled(0);
  CGSimSetFrameRate(c.rate);
  for (int i = 0; i < 20; ++i) {
    GstElement* pipeline =
        gst_parse_launch("vessaro2src ! fakesink sync=false async=false", nullptr);
    ASSERT_NE(pipeline, nullptr);
    const GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (c.plays) {
      EXPECT_NE(change, GST_STATE_CHANGE_FAILURE) << "round " << i;
    } else {
      EXPECT_EQ(change, GST_STATE_CHANGE_FAILURE) << "round " << i;
    }
    if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
    gst_object_unref(pipeline);
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, StateCycleTest,
                         ::testing::Values(CycleCase{"Frames", 4, 200, true},
                                           CycleCase{"NoFrameEver", 4, 0, true},
                                           CycleCase{"NoCard", 0, 25, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GstTest, LibraryMessagesAndFailuresBecomeBusMessages) {
  WriteCardConfig(5, Capture(32, 24));
  CGSimReset(0);
  GstElement* pipeline = gst_parse_launch("vessaro2src name=camera ! fakesink", nullptr);
  GstBus* bus = gst_element_get_bus(pipeline);
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  const std::string problems = BusProblems(bus);
  // The library's boxes as warnings, then the element's own error, which
  // repeats what the library said about its channel, counting as a person
  // does with the property's value once beside it.
  EXPECT_NE(problems.find("camera: warning: "), std::string::npos) << problems;
  EXPECT_NE(problems.find("camera: error: channel 1 (channel=0) gives no pictures: Channel 1 "),
            std::string::npos)
      << problems;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
}

// A card that goes away ends the stream with an error naming its device; a
// lost signal is a warning, and the stream goes on.
TEST_F(GstTest, CardGoneIsAnErrorAndNoSignalAWarning) {
  WriteCardConfig(5, Capture(32, 24) + Capture(32, 24));
  CGSimSetFrameRate(100);
  CGSimSetSignal(2, 0);
  GstElement* pipeline = gst_parse_launch(
      "vessaro2src name=gone ! fakesink  vessaro2src name=dark channel=1 ! fakesink", nullptr);
  GstBus* bus = gst_element_get_bus(pipeline);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstMessage* warning = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_WARNING);
  ASSERT_NE(warning, nullptr);
  GError* error = nullptr;
  gst_message_parse_warning(warning, &error, nullptr);
  EXPECT_STREQ(GST_MESSAGE_SRC_NAME(warning), "dark");
  EXPECT_NE(std::string(error->message).find("no signal"), std::string::npos) << error->message;
  g_clear_error(&error);
  gst_message_unref(warning);

  CGSimRemoveCard(1);
  GstMessage* failure = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
  ASSERT_NE(failure, nullptr);
  gst_message_parse_error(failure, &error, nullptr);
  EXPECT_STREQ(GST_MESSAGE_SRC_NAME(failure), "gone");
  EXPECT_NE(std::string(error->message).find("went away"), std::string::npos) << error->message;
  g_clear_error(&error);
  gst_message_unref(failure);
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
}

TEST_F(GstTest, ChannelNotInUseIsAClearError) {
  WriteCardConfig(5, Capture(32, 24));
  GstElement* pipeline = gst_parse_launch("vessaro2src channel=2 name=camera ! fakesink", nullptr);
  GstBus* bus = gst_element_get_bus(pipeline);
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  const std::string problems = BusProblems(bus);
  EXPECT_NE(problems.find("channel 3 (channel=2) gives no picture"), std::string::npos)
      << problems;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
}

TEST_F(GstTest, PropertiesKeepValidValuesOnly) {
  GstElement* element = gst_element_factory_make("vessaro2src", nullptr);
  ASSERT_NE(element, nullptr);
  g_object_set(element, "sdk", "v4l2", "settings-dir", "/tmp", "channel", 3, nullptr);
  gchar* sdk = nullptr;
  gchar* folder = nullptr;
  gint channel = 0;
  g_object_get(element, "sdk", &sdk, "settings-dir", &folder, "channel", &channel, nullptr);
  EXPECT_STREQ(sdk, "v4l2");
  EXPECT_STREQ(folder, "/tmp");
  EXPECT_EQ(channel, 3);
  g_free(sdk);
  g_free(folder);
  // Read-only figures, and the base class's properties.
  GParamSpec* lost = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "frames-lost");
  ASSERT_NE(lost, nullptr);
  EXPECT_FALSE(lost->flags & G_PARAM_WRITABLE);
  EXPECT_NE(g_object_class_find_property(G_OBJECT_GET_CLASS(element), "num-buffers"), nullptr);
  EXPECT_NE(g_object_class_find_property(G_OBJECT_GET_CLASS(element), "do-timestamp"), nullptr);
  gst_object_unref(element);
}

TEST_F(GstTest, NumBuffersEndsTheStream) {
  WriteCardConfig(5, Capture(32, 24));
  CGSimSetFrameRate(200);
  GstElement* pipeline = gst_parse_launch("vessaro2src num-buffers=5 ! fakesink", nullptr);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstMessage* end = gst_bus_timed_pop_filtered(
      bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
  gst_message_unref(end);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
}

// Both plugins are loaded into this process; each must reach its own
// library's message handler, never the other's same-named C function.
TEST_F(GstTest, BothGenerationsLoadAndOnlyOneHoldsTheCards) {
  WriteCardConfig(5, Capture(32, 24));
  CGSimSetFrameRate(100);
  GstElement* pipeline =
      gst_parse_launch("vessaro1src name=one ! fakesink  vessaro2src name=two ! fakesink", nullptr);
  ASSERT_NE(pipeline, nullptr);
  GstBus* bus = gst_element_get_bus(pipeline);
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  const std::string problems = BusProblems(bus);
  EXPECT_NE(problems.find("one generation at a time"), std::string::npos) << problems;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);

  // One after the other, each works.
  for (const char* description :
       {"vessaro1src num-buffers=3 ! fakesink", "vessaro2src num-buffers=3 ! fakesink"}) {
    GstElement* alone = gst_parse_launch(description, nullptr);
    GstBus* aloneBus = gst_element_get_bus(alone);
    gst_element_set_state(alone, GST_STATE_PLAYING);
    GstMessage* end = gst_bus_timed_pop_filtered(
        aloneBus, 20 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(end, nullptr) << description;
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS) << description;
    gst_message_unref(end);
    gst_element_set_state(alone, GST_STATE_NULL);
    gst_object_unref(aloneBus);
    gst_object_unref(alone);
  }
}

TEST_F(GstTest, EachPluginReachesItsOwnLibrarysMessageHandler) {
  // Without cards each library shows its no-card box: it must arrive on the
  // bus from the element of that library, in both orders of loading.
  WriteCardConfig(5, Capture(32, 24));
  CGSimReset(0);
  for (const char* name : {"vessaro2src", "vessaro1src"}) {
    GstElement* pipeline =
        gst_parse_launch((std::string(name) + " name=camera ! fakesink").c_str(), nullptr);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const std::string problems = BusProblems(bus);
    EXPECT_NE(problems.find("camera: warning: "), std::string::npos) << name << ": " << problems;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
  }
  // The global scope holds the first generation library this program links,
  // so a plugin that bound the C names there would give gen 2's boxes to
  // gen 1's handler; the test above shows it does not.
  Dl_info where{};
  void* global = dlsym(RTLD_DEFAULT, "VessaroSetMessageHandler");
  ASSERT_NE(global, nullptr);
  ASSERT_NE(dladdr(global, &where), 0);
  EXPECT_NE(std::string(where.dli_fname).find("libvessaro1"), std::string::npos);
}

}  // namespace
}  // namespace vessaro::testing
