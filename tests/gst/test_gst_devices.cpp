// SPDX-License-Identifier: LGPL-2.1-or-later
// The plugins' device providers through GStreamer's device monitor, as
// applications and gst-device-monitor-1.0 use them: each device's caps are
// those the element then negotiates, its element is the one that serves it,
// and probing takes nothing from a pipeline that runs.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <vessaro/Vessaro.h>

#include "GstFixture.h"

namespace vessaro::testing {
namespace {

namespace fs = std::filesystem;

/// The devices the monitor lists under Video/Source for `element`'s
/// provider, in its order; each with a reference, released by the owner.
struct Devices {
  std::vector<GstDevice*> list;
  explicit Devices(const char* element) {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next) {
      GstDevice* device = GST_DEVICE(item->data);
      if (Property(device, "vessaro.element") == element)
        list.push_back(GST_DEVICE(gst_object_ref(device)));
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    std::sort(list.begin(), list.end(),
              [](GstDevice* a, GstDevice* b) { return Channel(a) < Channel(b); });
  }
  ~Devices() {
    for (GstDevice* device : list) gst_object_unref(device);
  }
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  static std::string Property(GstDevice* device, const char* name) {
    GstStructure* properties = gst_device_get_properties(device);
    const char* value = properties ? gst_structure_get_string(properties, name) : nullptr;
    std::string text = value ? value : "";
    if (properties) gst_structure_free(properties);
    return text;
  }
  static int Channel(GstDevice* device) {
    GstStructure* properties = gst_device_get_properties(device);
    int channel = -1;
    gst_structure_get_int(properties, "vessaro.channel", &channel);
    gst_structure_free(properties);
    return channel;
  }
};

struct Selected {
  int channel = 0;
  std::string settingsDir;
  std::string sdk;
};

Selected SelectedBy(GstElement* element) {
  gchar* folder = nullptr;
  gchar* sdk = nullptr;
  Selected selected;
  g_object_get(element, "settings-dir", &folder, "sdk", &sdk, nullptr);
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "channel"))
    g_object_get(element, "channel", &selected.channel, nullptr);
  selected.settingsDir = folder ? folder : "";
  selected.sdk = sdk ? sdk : "";
  g_free(folder);
  g_free(sdk);
  return selected;
}

class DeviceTest : public GstTest {
 protected:
  void SetUp() override {
    GstTest::SetUp();
    fs::remove(ProgramFolder() + "/CardConfig.xml");
  }
  void TearDown() override { fs::remove_all(userFolder_); }

  /// A user's settings folder ($XDG_CONFIG_HOME/vessaro) holding `text`.
  void WriteUserSettings(const std::string& captures) {
    WriteCardConfig(5, captures);
    fs::create_directories(userFolder_ + "/vessaro");
    fs::rename(ProgramFolder() + "/CardConfig.xml", userFolder_ + "/vessaro/CardConfig.xml");
    setenv("XDG_CONFIG_HOME", userFolder_.c_str(), 1);
  }

  const std::string userFolder_ = ProgramFolder() + "/device-test-user";
};

// What the settings promise, turned and cropped as the library does it: the
// device's caps are the caps the element negotiates.
struct CapsCase {
  const char* name;
  int videoFormat;
  std::string captures;
};

class DeviceCapsTest : public DeviceTest, public ::testing::WithParamInterface<CapsCase> {};

TEST_P(DeviceCapsTest, AreThoseTheElementNegotiates) {
  const CapsCase& c = GetParam();
  WriteCardConfig(c.videoFormat, c.captures);
  Devices devices("vessaro2src");
  ASSERT_FALSE(devices.list.empty());
  for (GstDevice* device : devices.list) {
    GstCaps* promised = gst_device_get_caps(device);
    GstElement* element = gst_device_create_element(device, nullptr);
    ASSERT_NE(element, nullptr);
    const int channel = SelectedBy(element).channel;
    GstHarness* h = gst_harness_new_with_element(element, nullptr, "src");
    gst_harness_use_systemclock(h);
    gst_harness_play(h);
    GstBuffer* buffer = PullDelivering(h, channel + 1);
    ASSERT_NE(buffer, nullptr) << "channel=" << channel;
    GstCaps* negotiated = gst_pad_get_current_caps(h->sinkpad);
    EXPECT_TRUE(gst_caps_is_equal(negotiated, promised))
        << "channel=" << channel << ": the device promises " << gst_caps_to_string(promised)
        << ", the element gives " << gst_caps_to_string(negotiated);
    gst_caps_unref(negotiated);
    gst_caps_unref(promised);
    gst_buffer_unref(buffer);
    gst_harness_teardown(h);
    gst_object_unref(element);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DeviceCapsTest,
    ::testing::Values(
        CapsCase{"GreyPlain", 5, Capture(64, 48)},
        CapsCase{"ColourTurnedEachWay", 1,
                 Capture(64, 48, 0) + Capture(63, 47, 1) + Capture(64, 48, 2) + Capture(31, 17, 3)},
        // Negative margins count as 0; margins that leave nothing give the
        // whole picture; a margin beyond the picture clips it.
        CapsCase{"Margins", 6,
                 Capture(64, 48, 3, 5) + Capture(64, 48, 0, -4) + Capture(64, 48, 3, 40) +
                     "<Capture><ImageSize width=\"64\" height=\"48\"/><ImageParam brightness=\"128\" "
                     "contrast=\"128\" hue=\"128\" saturation=\"128\"/><Crop left=\"70\" right=\"0\" "
                     "top=\"3\" bottom=\"3\"/><Rotate>3</Rotate></Capture>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The launch line's properties: the channel, the SDK, and the settings
// folder unless the element finds it by itself (the user's folder, the
// system's).
TEST_F(DeviceTest, ElementsAreSelectedAsTheLaunchLineSays) {
  WriteCardConfig(5, Capture(32, 24) + Capture(32, 24) + Capture(32, 24));
  CGSimReset(2);  // no card for the third channel: not listed
  CGSimSetTraceEnabled(0);
  {
    Devices devices("vessaro2src");
    ASSERT_EQ(devices.list.size(), 2u);
    for (size_t i = 0; i < devices.list.size(); ++i) {
      EXPECT_EQ(Devices::Channel(devices.list[i]), static_cast<int>(i));
      GstElement* element = gst_device_create_element(devices.list[i], nullptr);
      const Selected selected = SelectedBy(element);
      EXPECT_EQ(selected.channel, static_cast<int>(i));
      EXPECT_EQ(selected.settingsDir, ProgramFolder());  // a test program's own folder
      EXPECT_EQ(selected.sdk, "sim");
      gst_object_unref(element);
    }
    gchar* name = gst_device_get_display_name(devices.list[1]);
    EXPECT_STREQ(name, "Vessaro channel 2 (channel=1) on simulated card 2");
    g_free(name);
  }
  fs::remove(ProgramFolder() + "/CardConfig.xml");
  WriteUserSettings(Capture(32, 24));
  Devices devices("vessaro2src");
  ASSERT_EQ(devices.list.size(), 1u);
  GstElement* element = gst_device_create_element(devices.list[0], nullptr);
  EXPECT_EQ(SelectedBy(element).settingsDir, "");
  gst_object_unref(element);
  EXPECT_EQ(Devices::Property(devices.list[0], "vessaro.settings-file"),
            userFolder_ + "/vessaro/CardConfig.xml");
}

TEST_F(DeviceTest, StitchedPictureIsOneDeviceOfItsElement) {
  ASSERT_EQ(SetCardParam(CardParam{}), 1);  // CardSetting.ini beside the program
  Devices devices("vessaro1src");
  ASSERT_EQ(devices.list.size(), 1u);
  GstElement* element = gst_device_create_element(devices.list[0], nullptr);
  EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(element)), "vessaro1src");
  EXPECT_EQ(SelectedBy(element).sdk, "sim");
  gst_object_unref(element);
}

// No settings file, or one the loader cannot read: no device, and nothing
// else happens.
TEST_F(DeviceTest, SettingsThatCannotBeReadListNothing) {
  EXPECT_TRUE(Devices("vessaro2src").list.empty());
  std::ofstream(ProgramFolder() + "/CardConfig.xml") << "<Config><Capture</Config>";
  EXPECT_TRUE(Devices("vessaro2src").list.empty());
  WriteCardConfig(9, Capture(32, 24));  // no such VideoFormat
  EXPECT_TRUE(Devices("vessaro2src").list.empty());
  WriteCardConfig(5, Capture(0, 24) + Capture(32, 24));  // channel 1 gives no picture
  Devices devices("vessaro2src");
  ASSERT_EQ(devices.list.size(), 1u);
  EXPECT_EQ(Devices::Channel(devices.list[0]), 1);
}

// Probing while a pipeline of the same process runs takes nothing from it:
// its frames go on (the cards were neither opened again nor restarted), and
// the devices name the settings that pipeline uses.
TEST_F(DeviceTest, ProbingLeavesARunningPipelineAlone) {
  WriteCardConfig(5, Capture(32, 24) + Capture(32, 24));
  const std::string running = ProgramFolder() + "/device-test-running";
  fs::create_directories(running);
  fs::copy_file(ProgramFolder() + "/CardConfig.xml", running + "/CardConfig.xml",
                fs::copy_options::overwrite_existing);
  CGSimSetFrameRate(100);
  Harness pipeline("vessaro2src");
  g_object_set(pipeline.h->element, "settings-dir", running.c_str(), nullptr);
  gst_harness_play(pipeline.h);
  for (int i = 0; i < 20; ++i) gst_buffer_unref(gst_harness_pull(pipeline.h));
  const long long opened = CGSimFramesCaptured(1);
  {
    Devices devices("vessaro2src");
    ASSERT_EQ(devices.list.size(), 2u);
    GstElement* element = gst_device_create_element(devices.list[0], nullptr);
    EXPECT_EQ(SelectedBy(element).settingsDir, running);
    gst_object_unref(element);
  }
  // Buffers the harness holds are as of before: only later ones count.
  while (GstBuffer* queued = gst_harness_try_pull(pipeline.h)) gst_buffer_unref(queued);
  gint64 before = 0;
  g_object_get(pipeline.h->element, "frames-converted", &before, nullptr);
  for (int i = 0; i < 10; ++i) {
    GstBuffer* buffer = gst_harness_pull(pipeline.h);
    ASSERT_NE(buffer, nullptr);
    gst_buffer_unref(buffer);
  }
  gint64 after = 0;
  g_object_get(pipeline.h->element, "frames-converted", &after, nullptr);
  EXPECT_GT(after, before) << "the frame counters restarted: the cards were started again";
  EXPECT_GT(CGSimFramesCaptured(1), opened);
  fs::remove_all(running);
}

}  // namespace
}  // namespace vessaro::testing
