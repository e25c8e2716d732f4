// SPDX-License-Identifier: LGPL-2.1-or-later
// The V4L2 card SDK's rules that need no device: adjustments onto control
// ranges, sources onto inputs, windows onto crop areas, and card numbering.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Devices.h"
#include "Mapping.h"

namespace vessaro::cgv4l2 {
namespace {

// One row of the table: a host value on the 0..255 scale, the control's range with its minimum,
// maximum and step, and the control value it must become.
struct ControlCase {
  int value;
  ControlRange range;
  int32_t expected;
};

// The rows fix the mapping: 0 gives the minimum, 128 the middle (0 on -128..128, 256 on 128..383)
// and 255 the maximum. On a stepped range the result lands on a step and never passes the maximum,
// so 255 on 0..95 step 10 gives 90, not 100. Values below 0 act as 0, and values above 255 act as
// 255.
TEST(ControlValueTest, MapsZeroToTheMinimumTheMiddleTo128AndTheMaximumTo255) {
  const ControlCase cases[] = {
      // 0..255 (contrast, saturation): every value itself
      {0, {0, 255, 1}, 0},
      {1, {0, 255, 1}, 1},
      {128, {0, 255, 1}, 128},
      {200, {0, 255, 1}, 200},
      {255, {0, 255, 1}, 255},
      // -128..128 (hue): 128 is 0
      {0, {-128, 128, 1}, -128},
      {64, {-128, 128, 1}, -64},
      {128, {-128, 128, 1}, 0},
      {255, {-128, 128, 1}, 128},
      // a range shifted per input (brightness of the second input)
      {0, {128, 383, 1}, 128},
      {128, {128, 383, 1}, 256},
      {255, {128, 383, 1}, 383},
      // steps: rounded to what the step allows, never past the maximum
      {128, {0, 100, 10}, 50},
      {255, {0, 100, 10}, 100},
      {1, {0, 100, 10}, 0},
      {255, {0, 95, 10}, 90},
      // a one-value range, and values outside 0..255
      {77, {5, 5, 1}, 5},
      {-3, {0, 255, 1}, 0},
      {999, {0, 255, 1}, 255},
  };
  // The failure message prints the value and the range, so a failing row can be found in the
  // table.
  for (const ControlCase& c : cases) {
    EXPECT_EQ(ControlValue(c.value, c.range), c.expected)
        << c.value << " on " << c.range.minimum << ".." << c.range.maximum << " step "
        << c.range.step;
  }
}

// The range -1000..7 step 3 has a maximum that no step reaches, since 1007 is not a multiple of 3.
// The loop checks that the result never rises past 7 and never falls as the value grows.
TEST(ControlValueTest, IsMonotonicOnEveryRange) {
  for (const ControlRange range : {ControlRange{0, 255, 1}, ControlRange{-128, 128, 1},
                                   ControlRange{0, 65535, 256}, ControlRange{-1000, 7, 3}}) {
    int32_t last = ControlValue(0, range);
    for (int v = 1; v <= 255; ++v) {
      const int32_t now = ControlValue(v, range);
      EXPECT_GE(now, last) << v;
      EXPECT_LE(now, range.maximum);
      last = now;
    }
  }
}

// The source picks which inputs the index counts: 0 counts all of them, 1 only cameras and 2 only
// tuners. The result is the input's position on the whole card. For example, source 1 with index 2
// is the third camera, which is input 4. An index past the end, a negative index or an unknown
// source gives -1.
TEST(InputNumberTest, SourceChoosesWhichInputsTheIndexCounts) {
  const std::vector<uint32_t> card = {V4L2_INPUT_TYPE_TUNER, V4L2_INPUT_TYPE_CAMERA,
                                      V4L2_INPUT_TYPE_CAMERA, V4L2_INPUT_TYPE_TUNER,
                                      V4L2_INPUT_TYPE_CAMERA};
  struct Case {
    int source, index, expected;
  } cases[] = {
      {0, 0, 0},   {0, 1, 1},  {0, 4, 4},   {0, 5, -1},  // every input
      {1, 0, 1},   {1, 1, 2},  {1, 2, 4},   {1, 3, -1},  // cameras only
      {2, 0, 0},   {2, 1, 3},  {2, 2, -1},               // tuners only
      {0, -1, -1}, {3, 0, -1}, {-1, 0, -1},              // nothing else
  };
  for (const Case& c : cases)
    EXPECT_EQ(InputNumber(c.source, c.index, card), c.expected) << c.source << "/" << c.index;
  EXPECT_EQ(InputNumber(0, 0, {}), -1);
}

// Value 4 is checked only for its PAL_N bits, so it may carry other standard bits as well. For
// fields, 0 is interlaced, 1 is progressive and any other value leaves the field to the driver.
TEST(StandardTest, KnownValuesGiveTheirStandardsOthersNone) {
  EXPECT_EQ(StandardOf(0), V4L2_STD_PAL);
  EXPECT_EQ(StandardOf(1), V4L2_STD_NTSC);
  EXPECT_EQ(StandardOf(2), V4L2_STD_SECAM);
  EXPECT_EQ(StandardOf(3), V4L2_STD_PAL_M);
  EXPECT_NE(StandardOf(4) & V4L2_STD_PAL_N, 0u);
  EXPECT_EQ(StandardOf(5), 0u);
  EXPECT_EQ(StandardOf(-1), 0u);
  EXPECT_EQ(FieldOf(0), static_cast<uint32_t>(V4L2_FIELD_INTERLACED));
  EXPECT_EQ(FieldOf(1), static_cast<uint32_t>(V4L2_FIELD_NONE));
  EXPECT_EQ(FieldOf(7), static_cast<uint32_t>(V4L2_FIELD_ANY));
}

// Window coordinates are on a 768x576 scale and are mapped onto the crop area. For example, x 384
// on a 720-wide picture gives 384*720/768 = 360. A 1x1 window at 767,575 on 48x32 would shrink to
// nothing, so it keeps a size of 1x1 at 47,31.
TEST(ScaleWindowTest, TheInputWindowCoversTheSameShareOfThePicture) {
  struct Case {
    Rect window, picture, expected;
  } cases[] = {
      {{0, 0, 768, 576}, {0, 0, 720, 576}, {0, 0, 720, 576}},          // whole picture
      {{0, 0, 768, 576}, {8, 4, 720, 576}, {8, 4, 720, 576}},          // offset crop area
      {{384, 288, 384, 288}, {0, 0, 720, 576}, {360, 288, 360, 288}},  // a quarter
      {{0, 0, 384, 576}, {0, 0, 720, 480}, {0, 0, 360, 480}},          // half, NTSC lines
      {{767, 575, 1, 1}, {0, 0, 48, 32}, {47, 31, 1, 1}},              // never empty
      {{0, 0, 2000, 2000}, {0, 0, 720, 576}, {0, 0, 720, 576}},        // kept inside
  };
  for (const Case& c : cases) {
    const Rect got = ScaleWindow(c.window, c.picture);
    EXPECT_TRUE(got == c.expected)
        << got.x << "," << got.y << " " << got.width << "x" << got.height;
  }
}

// Found devices fill the free numbers in their order and skip any device already named. In the
// second case video9 is named for card 2, so video1 moves to card 3.
TEST(CardNumberingTest, NamedDevicesKeepTheirNumbersFoundOnesFillTheRest) {
  std::array<std::string, kMaxCards> none;
  EXPECT_TRUE(AssignCards(none, {}).empty()) << "no device: no card";
  EXPECT_EQ(AssignCards(none, {"/dev/video0", "/dev/video2"}),
            (std::vector<std::string>{"/dev/video0", "/dev/video2"}));

  std::array<std::string, kMaxCards> named;
  named[1] = "/dev/video9";
  EXPECT_EQ(AssignCards(named, {"/dev/video0", "/dev/video1", "/dev/video9"}),
            (std::vector<std::string>{"/dev/video0", "/dev/video9", "/dev/video1"}))
      << "a named device is not used twice";
  named = {};
  named[3] = "/dev/video5";
  EXPECT_EQ(AssignCards(named, {"/dev/video0"}),
            (std::vector<std::string>{"/dev/video0", "", "", "/dev/video5"}))
      << "numbers without a device stay empty, the total reaches the last named card";
}

// A name or number alone becomes a /dev/video path, and a full path stays as it is. A node number
// is read only from "video" followed by digits and nothing else.
TEST(CardNumberingTest, DeviceNamesAndNodeNumbers) {
  EXPECT_EQ(DevicePath("/dev/v4l/by-path/x"), "/dev/v4l/by-path/x");
  EXPECT_EQ(DevicePath("video3"), "/dev/video3");
  EXPECT_EQ(DevicePath("3"), "/dev/video3");
  EXPECT_EQ(DevicePath(""), "");
  EXPECT_EQ(VideoNodeNumber("video0"), 0);
  EXPECT_EQ(VideoNodeNumber("video12"), 12);
  for (const char* other : {"video", "videox", "vbi0", "video1a", "media0", "xvideo1"})
    EXPECT_EQ(VideoNodeNumber(other), -1) << other;
}

// The variable is removed right after the first call, so the second call shows that the name came
// from the environment and not from the directory listing.
TEST(CardNumberingTest, TheEnvironmentNamesDevicesForCardNumbers) {
  ASSERT_EQ(setenv("CGV4L2_DEVICE3", "video42", 1), 0);
  std::vector<std::string> cards = CardDevices();
  unsetenv("CGV4L2_DEVICE3");
  ASSERT_GE(cards.size(), 3u);
  EXPECT_EQ(cards[2], "/dev/video42") << "named, not probed: it is opened by BeginCGCard";
  cards = CardDevices();
  EXPECT_TRUE(std::find(cards.begin(), cards.end(), "/dev/video42") == cards.end());
}

// The process id in the folder name keeps parallel runs apart. The plain files must come back
// sorted by number, so video10 follows video2, and names that are not video nodes are left out.
TEST(CardNumberingTest, VideoNodesComeInNumberOrder) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("cgv4l2-nodes-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  for (const char* name : {"video10", "video2", "vbi0", "video0", "media1"})
    std::ofstream(folder / name).put('x');
  const std::string base = folder.string();
  EXPECT_EQ(VideoNodes(base),
            (std::vector<std::string>{base + "/video0", base + "/video2", base + "/video10"}));
  EXPECT_FALSE(CanStream(base + "/video0")) << "a plain file is no capture device";
  EXPECT_FALSE(CanStream(base + "/missing"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vessaro::cgv4l2
