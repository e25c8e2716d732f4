// SPDX-License-Identifier: LGPL-2.1-or-later
// One check for both generations: a card whose streaming is mended by a
// restart tells the host with one warning and runs on; a card whose
// streaming cannot be mended and a card whose device goes away end their
// channels' snaps with one message each and the channel states FAILED and
// GONE, while the other channels go on. `Capture` is Vessaro or CVessaro,
// capturing four vivid cards.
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

/// Waits for a box whose text starts with `start`.
inline bool WaitForMessage(const MessageRecorder& messages, const std::string& start) {
  for (int i = 0; i < 400; ++i) {
    for (const Message& m : messages.messages())
      if (m.text.rfind(start, 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

template <class Capture>
void CheckFailedAndGoneChannels(Capture& capture, const MessageRecorder& messages) {
  using namespace std::chrono_literals;
  const std::vector<std::string> devices = vivid::Devices();
  ASSERT_GE(devices.size(), 4u);
  for (int c = 0; c < 4; ++c) ASSERT_TRUE(WaitForState(capture, c, VESSARO_CHANNEL_RUNNING)) << c;

  // Camera 3: one fatal streaming error, mended by a restart.
  const std::string restarted = "Channel 3 (card 3, " + devices[2] + "): streaming failed (";
  EXPECT_TRUE(vivid::Device(devices[2]).SetNamed("Inject Fatal Streaming Error", 1));
  EXPECT_TRUE(WaitForMessage(messages, restarted));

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
  const std::vector<Message> shown = messages.withCaption("Error");
  ASSERT_EQ(shown.size(), 2u) << "one message for each channel that stopped";
  EXPECT_NE(shown[0].text.find("Channel 2 (card 2, " + devices[1] +
                               ") stopped capturing: streaming failed ("),
            std::string::npos)
      << shown[0].text;
  EXPECT_NE(shown[0].text.find(") and 3 restarts did not mend it.\nIts pictures show no new"),
            std::string::npos)
      << "the box says why: " << shown[0].text;
  EXPECT_NE(shown[1].text.find("Channel 4 (card 4, " + devices[3] + ") stopped capturing"),
            std::string::npos)
      << shown[1].text;

  // The restarts were news: a warning for camera 3's, and before camera 2's
  // end the first of its restarts (the next ones came within the limit's
  // interval and are held back, as in the log).
  const std::vector<Message> all = messages.messages();
  const std::string restarting = "Channel 2 (card 2, " + devices[1] + "): streaming failed (";
  size_t warnings = 0, camera2 = all.size(), camera2End = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].caption == "Error" && all[i].text.rfind("Channel 2 ", 0) == 0) camera2End = i;
    if (all[i].caption != "Warning") continue;
    ++warnings;
    EXPECT_TRUE(all[i].text.rfind(restarted, 0) == 0 || all[i].text.rfind(restarting, 0) == 0)
        << all[i].text;
    EXPECT_NE(all[i].text.find("); restarting it ("), std::string::npos) << all[i].text;
    EXPECT_NE(all[i].text.find(". The card snaps on; if this comes often, check the card"),
              std::string::npos)
        << all[i].text;
    if (all[i].text.rfind(restarting, 0) == 0 && camera2 == all.size()) camera2 = i;
  }
  EXPECT_EQ(warnings + shown.size(), all.size()) << "no box of another caption";
  EXPECT_LT(camera2, camera2End) << "camera 2's restart was told before its end";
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
