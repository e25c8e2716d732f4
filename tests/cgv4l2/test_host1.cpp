// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation 1 in the host's order on four vivid cards through the V4L2 card
// SDK (VESSARO_CARD_SDK=v4l2): construct, InitCard, Capture, MergeImage; the
// stitched picture shows every camera's colour bars side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>

#include "../gen1/VessaroFixture.h"
#include "CardSdk.h"
#include "HostFaults.h"
#include "VividSupport.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;

class Host1Test : public VessaroTest {
 protected:
  void SetUp() override {
    VIVID_OR_SKIP(4);
    ASSERT_EQ(setenv("VESSARO_CARD_SDK", "v4l2", 1), 0);  // before the first capture object
    vivid::ResetAll();
    VessaroTest::SetUp();
  }
  void TearDown() override {
    vivid::ResetAll();  // no fault stays set for the programs after this one
    VessaroTest::TearDown();
  }
};

/// Each camera's part of a stitched picture without seams.
::testing::AssertionResult EveryCameraShowsBars(const IplImage* picture, int cameras, int width) {
  if (!picture) return ::testing::AssertionFailure() << "no picture";
  const cv::Mat all = cv::cvarrToMat(picture);
  if (all.cols < cameras * width) return ::testing::AssertionFailure() << "width " << all.cols;
  for (int c = 0; c < cameras; ++c) {
    const cv::Mat part = all(cv::Rect(c * width, 0, width, all.rows));
    ::testing::AssertionResult shown =
        part.channels() == 3 ? vivid::ShowsColourBars(part) : vivid::ShowsGreyBars(part);
    if (!shown) return shown << " (camera " << c + 1 << ")";
  }
  return ::testing::AssertionSuccess();
}

TEST_F(Host1Test, FourVividCamerasStitched) {
  constexpr int kWidth = 384, kHeight = 288;
  for (int format : {1, 5}) {
    StoreSettings(Settings(4, kWidth, kHeight, 0, 0, 0, 0, format));
    IplImage* picture = nullptr;
    {
      Vessaro vessaro;
      EXPECT_STREQ(sdk::SelectedCardSdk(), "v4l2");
      ASSERT_TRUE(vessaro.InitCard());
      ASSERT_EQ(vessaro.Capture(), CardCapturing);
      ::testing::AssertionResult shown = ::testing::AssertionFailure();
      for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
        std::this_thread::sleep_for(100ms);
        cvReleaseImage(&picture);
        vessaro.MergeImage(&picture);
        shown = EveryCameraShowsBars(picture, 4, kWidth);
      }
      EXPECT_TRUE(shown) << "format " << format;
      EXPECT_EQ(vessaro.Capture(), CardStopped);
    }
    cvReleaseImage(&picture);
  }
  EXPECT_TRUE(messages.messages().empty())
      << messages.messages().front().caption << ": " << messages.messages().front().text;
}

// Half the buffers of cameras 1 and 3 dropped by the driver: the frame
// figures count them as lost, and converted + lost is the last frame number.
TEST_F(Host1Test, FramesTheDriverDropsCountAsLost) {
  const std::vector<std::string> devices = vivid::Devices();
  for (int camera : {0, 2})
    ASSERT_TRUE(vivid::Device(devices[camera]).SetNamed("Percentage of Dropped Buffers", 50));
  StoreSettings(Settings(4, 320, 240, 0, 0, 0, 0, VIDEO_FORMAT_RGB888));
  Vessaro vessaro;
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

TEST_F(Host1Test, ChannelsThatStopByThemselvesTellTheirStateAndTheHost) {
  StoreSettings(Settings(4, 320, 240, 0, 0, 0, 0, VIDEO_FORMAT_RGB888));
  {
    Vessaro vessaro;
    ASSERT_TRUE(vessaro.InitCard());
    ASSERT_EQ(vessaro.Capture(), CardCapturing);
    testing::CheckFailedAndGoneChannels(vessaro, messages);
  }
  testing::WaitForFourDevices();
}

}  // namespace
}  // namespace vessaro
