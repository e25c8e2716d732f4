// SPDX-License-Identifier: LGPL-2.1-or-later
// Checks of the host calls both capture classes share (WaitFrameInfo,
// GetChannelStatus), written once for either class. The caller makes the
// object with two channels in use, over a simulator reset to four cards with
// frames on request.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <vessaro/CGSim.h>
#include <vessaro/CGVideo.h>
#include <vessaro/CardStatus.h>
#include <vessaro/FrameInfo.h>

#include "MessageRecorder.h"

namespace vessaro::testing {

/// A WaitFrameInfo on a thread of its own; `capture` is borrowed and may be
/// destroyed while the wait blocks.
template <class Capture>
std::future<int> WaitOnAnotherThread(Capture* capture, int channel, int64_t after) {
  return std::async(std::launch::async, [capture, channel, after] {
    VessaroFrameInfo info{};
    return capture->WaitFrameInfo(channel, after, -1, &info) == 1 ? int(info.frameNumber) : 0;
  });
}

/// A wait on another thread wakes on the frame, and with 0 on UpdateSetting
/// and on the destructor; `capture` is destroyed here.
template <class Capture>
void CheckWaitsWake(std::unique_ptr<Capture> capture) {
  using namespace std::chrono_literals;
  capture->InitCard();
  ASSERT_EQ(capture->Capture(), CardCapturing);
  std::future<int> frame = WaitOnAnotherThread(capture.get(), 1, -1);
  ASSERT_EQ(CGSimDeliverFrames(2, 1), 1);
  ASSERT_EQ(frame.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(frame.get(), 1);

  std::future<int> reload = WaitOnAnotherThread(capture.get(), 0, 100);
  EXPECT_EQ(reload.wait_for(50ms), std::future_status::timeout);
  capture->UpdateSetting();  // stops, reopens, starts again
  ASSERT_EQ(reload.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(reload.get(), 0);
  EXPECT_EQ(capture->QueryCardStatus(), CardCapturing);

  std::future<int> destroyed = WaitOnAnotherThread(capture.get(), 0, 100);
  EXPECT_EQ(destroyed.wait_for(50ms), std::future_status::timeout);
  capture.reset();
  ASSERT_EQ(destroyed.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(destroyed.get(), 0);
}

/// The states through the class: STOPPED, RUNNING, NO_SIGNAL, GONE (told
/// once, naming the channel, its card and device), UNUSED beyond the two.
template <class Capture>
void CheckStatus(Capture& capture, MessageRecorder& messages) {
  VessaroChannelStatus status{};
  const auto state = [&](int channel) {
    status = VessaroChannelStatus{};
    EXPECT_EQ(capture.GetChannelStatus(channel, &status), 1);
    return status.state;
  };
  EXPECT_EQ(capture.GetChannelStatus(4, &status), 0);
  EXPECT_EQ(capture.GetChannelStatus(0, nullptr), 0);
  EXPECT_EQ(state(2), VESSARO_CHANNEL_UNUSED);
  capture.InitCard();
  EXPECT_EQ(state(0), VESSARO_CHANNEL_STOPPED);
  EXPECT_STREQ(status.device, "simulated card 1");
  ASSERT_EQ(capture.Capture(), CardCapturing);
  EXPECT_EQ(state(0), VESSARO_CHANNEL_RUNNING);
  CGSimSetSignal(1, 0);
  EXPECT_EQ(state(0), VESSARO_CHANNEL_NO_SIGNAL);

  messages.clear();
  CGSimRemoveCard(2);
  VessaroFrameInfo info{};
  EXPECT_EQ(capture.WaitFrameInfo(1, 100, 30000, &info), 0);
  EXPECT_EQ(state(1), VESSARO_CHANNEL_GONE);
  EXPECT_EQ(status.lastError, CG_ERR_DEVICE_GONE);
  capture.Capture();  // waits for the end-of-snap callback and its message
  const auto boxes = messages.withCaption("Error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Channel 2 (card 2, simulated card 2)"), std::string::npos)
      << boxes[0].text;
  EXPECT_EQ(state(1), VESSARO_CHANNEL_GONE);
  EXPECT_EQ(state(0), VESSARO_CHANNEL_STOPPED);
}

}  // namespace vessaro::testing
