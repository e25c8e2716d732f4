// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation 2 in the host's order on four vivid cards through the V4L2 card
// SDK (VESSARO_CARD_SDK=v4l2): construct, InitCard, Capture, GetCaptureImage;
// every channel's picture shows the colour bars, turned where it says so.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "../gen2/Gen2Fixture.h"
#include "CardSdk.h"
#include "HostFaults.h"
#include "VividSupport.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;

class Host2Test : public Gen2Test {
 protected:
  void SetUp() override {
    VIVID_OR_SKIP(4);
    ASSERT_EQ(setenv("VESSARO_CARD_SDK", "v4l2", 1), 0);  // before the first capture object
    vivid::ResetAll();
    Gen2Test::SetUp();
  }
  void TearDown() override {
    vivid::ResetAll();  // no fault stays set for the programs after this one
    Gen2Test::TearDown();
  }
};

TEST_F(Host2Test, FourVividChannelsEachWithItsPicture) {
  // Channel 4 is turned a quarter: its bars run top to bottom.
  WriteConfig({Sized(320, 240), Sized(352, 288), Sized(400, 300), Sized(320, 240, ROTATE_CW90)}, 1);
  CVessaro vessaro;
  EXPECT_STREQ(sdk::SelectedCardSdk(), "v4l2");
  ASSERT_TRUE(vessaro.InitCard());
  ASSERT_EQ(vessaro.Capture(), CardCapturing);
  Pictures pictures;
  ::testing::AssertionResult shown = ::testing::AssertionFailure();
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    std::this_thread::sleep_for(100ms);
    vessaro.GetCaptureImage(&pictures.images);
    if (pictures.size() != 4) continue;
    shown = ::testing::AssertionSuccess();
    for (size_t i = 0; i < 4 && shown; ++i) {
      cv::Mat picture = cv::cvarrToMat(pictures[i]);
      if (i == 3) {
        if (picture.cols != 240 || picture.rows != 320) {
          shown = ::testing::AssertionFailure()
                  << "channel 4 is " << picture.cols << " x " << picture.rows;
          break;
        }
        cv::Mat upright;
        cv::transpose(picture, upright);  // bars across again, in one order or the other
        if (!vivid::ShowsColourBars(upright)) cv::flip(upright, upright, 1);
        picture = upright;
      }
      shown = vivid::ShowsColourBars(picture);
      if (!shown) shown << " (channel " << i + 1 << ")";
    }
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(vessaro.Capture(), CardStopped);
  EXPECT_TRUE(messages.messages().empty())
      << messages.messages().front().caption << ": " << messages.messages().front().text;
}

// Half the buffers of cameras 1 and 3 dropped by the driver: the frame
// figures count them as lost, and converted + lost is the last frame number.
TEST_F(Host2Test, FramesTheDriverDropsCountAsLost) {
  const std::vector<std::string> devices = vivid::Devices();
  for (int camera : {0, 2})
    ASSERT_TRUE(vivid::Device(devices[camera]).SetNamed("Percentage of Dropped Buffers", 50));
  WriteConfig({Sized(320, 240), Sized(320, 240), Sized(320, 240), Sized(320, 240)}, 1);
  CVessaro vessaro;
  ASSERT_TRUE(vessaro.InitCard());
  ASSERT_EQ(vessaro.Capture(), CardCapturing);
  VessaroFrameInfo info[4] = {};
  for (int attempt = 0; attempt < 300; ++attempt) {
    std::this_thread::sleep_for(100ms);
    bool enough = true;
    for (int c = 0; c < 4; ++c) {
      ASSERT_EQ(vessaro.GetFrameInfo(c, &info[c]), 1);
      enough = enough && info[c].framesConverted >= 30;
    }
    if (enough) break;
  }
  EXPECT_EQ(vessaro.Capture(), CardStopped);
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE("camera " + std::to_string(c + 1));
    EXPECT_GE(info[c].framesConverted, 30);
    EXPECT_EQ(info[c].framesConverted + info[c].framesLost, info[c].frameNumber);
    if (c == 0 || c == 2) {
      EXPECT_GE(info[c].framesLost, info[c].framesConverted / 4);
    }
  }
  EXPECT_TRUE(messages.messages().empty())
      << messages.messages().front().caption << ": " << messages.messages().front().text;
}

TEST_F(Host2Test, ChannelsThatStopByThemselvesTellTheirStateAndTheHost) {
  WriteConfig({Sized(320, 240), Sized(320, 240), Sized(320, 240), Sized(320, 240)}, 1);
  {
    CVessaro vessaro;
    ASSERT_TRUE(vessaro.InitCard());
    ASSERT_EQ(vessaro.Capture(), CardCapturing);
    testing::CheckFailedAndGoneChannels(vessaro, messages);
  }
  testing::WaitForFourDevices();
}

// vivid's "Standard Signal Mode" control takes the signal off the current
// input: the channel shows NO_SIGNAL (the card is asked about once a
// second), and RUNNING again once the signal is back. A waiter meanwhile
// gets the frames that still come.
TEST_F(Host2Test, ChannelStatusShowsNoSignalAndTheDevice) {
  WriteConfig({Sized(320, 240)}, 5);
  CVessaro vessaro;
  ASSERT_TRUE(vessaro.InitCard());
  ASSERT_EQ(vessaro.Capture(), CardCapturing);
  VessaroChannelStatus status{};
  ASSERT_EQ(vessaro.GetChannelStatus(0, &status), 1);
  EXPECT_EQ(status.state, VESSARO_CHANNEL_RUNNING);
  ASSERT_EQ(std::string(status.device).rfind("/dev/video", 0), 0u) << status.device;
  VessaroFrameInfo info{};
  EXPECT_EQ(vessaro.WaitFrameInfo(0, -1, 20000, &info), 1);

  vivid::Device device(status.device);
  const v4l2_queryctrl mode = device.Find("Standard Signal Mode");
  ASSERT_NE(mode.id, 0u);
  const auto stateWithin = [&](int wanted) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (vessaro.GetChannelStatus(0, &status) == 1 && status.state == wanted) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  ASSERT_TRUE(device.Set(mode.id, 1));  // No Signal
  EXPECT_TRUE(stateWithin(VESSARO_CHANNEL_NO_SIGNAL)) << "state " << status.state;
  ASSERT_TRUE(device.Set(mode.id, 0));  // the standard's signal again
  EXPECT_TRUE(stateWithin(VESSARO_CHANNEL_RUNNING)) << "state " << status.state;
  EXPECT_EQ(status.lastError, 0);
  EXPECT_EQ(vessaro.Capture(), CardStopped);
  EXPECT_EQ(vessaro.WaitFrameInfo(0, -1, 20000, &info), 0) << "stopped";
}

}  // namespace
}  // namespace vessaro
