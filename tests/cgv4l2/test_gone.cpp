// SPDX-License-Identifier: LGPL-2.1-or-later
// Devices that disappear while they stream: one card's (vivid's "Disconnect"
// control, as a USB grabber pulled out) and the whole driver's (its platform
// device unbound through sysfs). Snap threads end with a message, nothing
// hangs, the other cards go on; the devices are back at each test's end, for
// the programs that run after this one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <vessaro/CGVidEx.h>

#include "VividSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDriver = "/sys/bus/platform/drivers/vivid/";

struct Counter {
  std::atomic<int> frames{0};
  std::atomic<int> ends{0};         // end-of-snap callbacks
  std::atomic<int> endCode{CG_OK};  // the last one's cause
  static int Callback(tagSANP_INFO* info) {
    Counter& counter = *static_cast<Counter*>(info->context);
    if (info->slotIndex == CG_SNAP_END) {
      counter.endCode = info->frameNumber;
      ++counter.ends;
    } else if (info->slotIndex >= 0) {
      ++counter.frames;
    }
    return 1;
  }
};

class DeviceGoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VIVID_OR_SKIP(4);
    vivid::ResetAll();
  }
  void TearDown() override {
    if (!unbound_.empty()) {
      vivid::WriteSysfs(std::string(kDriver) + "bind", unbound_);
      for (int i = 0; i < 100 && vivid::Devices().size() < 4; ++i)
        std::this_thread::sleep_for(50ms);
    }
  }
  std::string unbound_;  // the platform device to bind again
};

void Start(HCG handle, Counter& counter, int offset) {
  ASSERT_EQ(CGSetVideoSource(handle, 0, 1), CG_OK);
  ASSERT_EQ(CGSetVideoFormat(handle, 1), CG_OK);
  ASSERT_EQ(CGSetOutputWindow(handle, 0, 0, 320, 240), CG_OK);
  ASSERT_EQ(CGOpenSnapEx(handle, &Counter::Callback, &counter), CG_OK);
  ASSERT_EQ(CGStartSnapEx(handle, offset, 1, 2), CG_OK);
}

bool WaitFor(const Counter& counter, int frames) {
  for (int i = 0; i < 400 && counter.frames < frames; ++i) std::this_thread::sleep_for(25ms);
  return counter.frames >= frames;
}

// vivid's "Disconnect" control acts as an unplugged USB grabber: the device's
// nodes go away while files are open, and come back once all are closed.
TEST_F(DeviceGoneTest, ItsSnapEndsWithAMessageAndTheOtherCardsGoOn) {
  const std::string path = vivid::Devices()[3];
  HCG first = 0, last = 0;
  ASSERT_EQ(BeginCGCard(1, &first), CG_OK);
  ASSERT_EQ(BeginCGCard(4, &last), CG_OK);
  Counter firstFrames, lastFrames;
  Start(first, firstFrames, 0);
  Start(last, lastFrames, 1 << 20);
  ASSERT_TRUE(WaitFor(firstFrames, 3));
  ASSERT_TRUE(WaitFor(lastFrames, 3));

  vivid::StderrCapture errors;
  {
    const vivid::Device device(path);
    const v4l2_queryctrl disconnect = device.Find("Disconnect");
    ASSERT_NE(disconnect.id, 0u);
    ASSERT_TRUE(device.Set(disconnect.id, 1));
  }
  std::this_thread::sleep_for(500ms);
  const int lastCount = lastFrames.frames;
  const int firstCount = firstFrames.frames;
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(lastFrames.frames, lastCount) << "no frames from a device that is gone";
  EXPECT_GE(firstFrames.frames, firstCount + 3) << "the other card goes on";
  EXPECT_EQ(lastFrames.ends, 1) << "the host is told once that the snap ended";
  EXPECT_EQ(lastFrames.endCode, CG_ERR_DEVICE_GONE);
  EXPECT_EQ(firstFrames.ends, 0);

  // The card answers, without hanging, and tells that its device is gone.
  EXPECT_EQ(CGAdjustVideo(last, 1, 100), CG_ERR_DEVICE_GONE);
  EXPECT_EQ(CGCloseSnapEx(last), CG_OK);
  ASSERT_EQ(CGOpenSnapEx(last, &Counter::Callback, &lastFrames), CG_OK);
  EXPECT_EQ(CGStartSnapEx(last, 1 << 20, 1, 2), CG_ERR_DEVICE_GONE);
  int total = 0;
  ASSERT_EQ(CGGetCardTotal(&total), CG_OK);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(EndCGCard(last), CG_OK);

  const std::string text = errors.Text();
  EXPECT_NE(text.find("card 4 (" + path + "): the device is gone; its snapping ends"),
            std::string::npos)
      << text;
  EXPECT_GE(firstFrames.frames, firstCount + 3);
  EXPECT_EQ(CGCloseSnapEx(first), CG_OK);
  EXPECT_EQ(EndCGCard(first), CG_OK);

  // With every file closed the device comes back, card 4 again.
  for (int i = 0; i < 100 && vivid::Devices().size() < 4; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(CGGetCardTotal(&total), CG_OK);
  EXPECT_EQ(total, 4);
}

// The driver unbound from its platform device while every card streams:
// all snaps end, every call comes back, and the cards return once bound again.
TEST_F(DeviceGoneTest, AnUnboundDriverEndsEverySnapWithoutHanging) {
  const std::string platform = vivid::PlatformDeviceOf(vivid::Devices()[0]);
  ASSERT_FALSE(platform.empty());
  HCG handles[4] = {};
  Counter counters[4];
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(BeginCGCard(i + 1, &handles[i]), CG_OK);
    Start(handles[i], counters[i], i << 20);
  }
  for (const Counter& c : counters) ASSERT_TRUE(WaitFor(c, 2));

  vivid::StderrCapture errors;
  ASSERT_TRUE(vivid::WriteSysfs(std::string(kDriver) + "unbind", platform));
  unbound_ = platform;
  std::this_thread::sleep_for(700ms);
  int counts[4];
  for (int i = 0; i < 4; ++i) counts[i] = counters[i].frames;
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(counters[i].frames, counts[i]) << "card " << i + 1;
    EXPECT_EQ(counters[i].ends, 1) << "card " << i + 1;
    EXPECT_EQ(counters[i].endCode, CG_ERR_DEVICE_GONE) << "card " << i + 1;
    EXPECT_EQ(CGCloseSnapEx(handles[i]), CG_OK);
    EXPECT_EQ(EndCGCard(handles[i]), CG_OK);
  }
  int total = -1;
  ASSERT_EQ(CGGetCardTotal(&total), CG_OK);
  EXPECT_EQ(total, 0);
  const std::string text = errors.Text();
  for (int card = 1; card <= 4; ++card)
    EXPECT_NE(text.find("card " + std::to_string(card) + " ("), std::string::npos) << text;

  ASSERT_TRUE(vivid::WriteSysfs(std::string(kDriver) + "bind", platform));
  unbound_.clear();
  for (int i = 0; i < 100 && vivid::Devices().size() < 4; ++i) std::this_thread::sleep_for(50ms);
  vivid::ResetAll();
  ASSERT_EQ(CGGetCardTotal(&total), CG_OK);
  EXPECT_EQ(total, 4);
  HCG again = 0;
  ASSERT_EQ(BeginCGCard(1, &again), CG_OK);
  Counter frames;
  Start(again, frames, 0);
  EXPECT_TRUE(WaitFor(frames, 2)) << "a card of the bound driver streams";
  EXPECT_EQ(EndCGCard(again), CG_OK);
}

}  // namespace
