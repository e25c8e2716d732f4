// SPDX-License-Identifier: LGPL-2.1-or-later
// One check for both generations: a card whose streaming cannot be mended and
// a card whose device goes away end their channels' snaps with one message
// each and the channel states FAILED and GONE, while the other channels go
// on. `Capture` is Vessaro or CVessaro, capturing four vivid cards.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <vessaro/CGVideo.h>
#include <vessaro/FrameInfo.h>

#include "MessageRecorder.h"
#include "VividSupport.h"

namespace vessaro::testing {

template <class Capture>
int StateOf(Capture& capture, int channel) {
  VessaroChannelStatus status{};
  return capture.GetChannelStatus(channel, &status) == 1 ? status.state : -1;
}

template <class Capture>
bool WaitForState(Capture& capture, int channel, int state) {
  for (int i = 0; i < 400 && StateOf(capture, channel) != state; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return StateOf(capture, channel) == state;
}

template <class Capture>
int64_t Converted(Capture& capture, int channel) {
  VessaroFrameInfo info{};
  capture.GetFrameInfo(channel, &info);
  return info.framesConverted;
}

template <class Capture>
void CheckFailedAndGoneChannels(Capture& capture, const MessageRecorder& messages) {
  using namespace std::chrono_literals;
  const std::vector<std::string> devices = vivid::Devices();
  ASSERT_GE(devices.size(), 4u);
  for (int c = 0; c < 4; ++c) ASSERT_TRUE(WaitForState(capture, c, VESSARO_CHANNEL_RUNNING)) << c;

  {  // Camera 2: a fatal error, and every restart's STREAMON fails too.
    const vivid::Device device(devices[1]);
    std::atomic<bool> injecting{true};
    std::thread injector([&] {
      while (injecting) {
        device.SetNamed("Inject VIDIOC_STREAMON Error", 1);
        std::this_thread::sleep_for(20ms);
      }
    });
    EXPECT_TRUE(device.SetNamed("Inject Fatal Streaming Error", 1));
    EXPECT_TRUE(WaitForState(capture, 1, VESSARO_CHANNEL_FAILED));
    injecting = false;
    injector.join();
  }
  // Camera 4: its device disconnected.
  EXPECT_TRUE(vivid::Device(devices[3]).SetNamed("Disconnect", 1));
  EXPECT_TRUE(WaitForState(capture, 3, VESSARO_CHANNEL_GONE));

  VessaroChannelStatus failed{}, gone{};
  capture.GetChannelStatus(1, &failed);
  capture.GetChannelStatus(3, &gone);
  EXPECT_EQ(failed.lastError, CG_ERR_DEVICE);
  EXPECT_EQ(gone.lastError, CG_ERR_DEVICE_GONE);
  // The others go on.
  for (int c : {0, 2}) {
    const int64_t before = Converted(capture, c);
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(Converted(capture, c), before) << "channel " << c + 1;
    EXPECT_EQ(StateOf(capture, c), VESSARO_CHANNEL_RUNNING) << "channel " << c + 1;
  }
  const std::vector<Message> shown = messages.messages();
  ASSERT_EQ(shown.size(), 2u) << "one message for each channel that stopped";
  EXPECT_NE(shown[0].text.find("Channel 2 (card 2, " + devices[1] + ") stopped capturing"),
            std::string::npos)
      << shown[0].text;
  EXPECT_NE(shown[1].text.find("Channel 4 (card 4, " + devices[3] + ") stopped capturing"),
            std::string::npos)
      << shown[1].text;
}

/// After the capture object is gone the disconnected device comes back; the
/// STREAMON fault that camera 2 may still hold is used up.
inline void WaitForFourDevices() {
  for (int i = 0; i < 100 && vivid::Devices().size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  vivid::ResetAll();
  vivid::Device(vivid::Devices()[1]).UseUpStreamOnFault();
}

}  // namespace vessaro::testing
