// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation 1's frame figures: GetFrameInfo for each camera as it is now,
// GetPictureFrameInfo for the frame the last MergeImage took from it, and
// that those are the frames the stitched picture holds.
#include <chrono>
#include <memory>

#include <vessaro/CGVideo.h>

#include "ChannelLimits.h"
#include "HostApiChecks.h"
#include "StampedFrames.h"
#include "VessaroFixture.h"

namespace vessaro {
namespace {

using testing::StampedFrames;

struct ImageDeleter {
  void operator()(IplImage* image) const { cvReleaseImage(&image); }
};
using Image = std::unique_ptr<IplImage, ImageDeleter>;

VessaroFrameInfo Now(Vessaro& vessaro, int camera) {
  VessaroFrameInfo info{-9, -9, -9, -9};
  EXPECT_EQ(vessaro.GetFrameInfo(camera, &info), 1) << "camera " << camera;
  return info;
}

VessaroFrameInfo OfPicture(Vessaro& vessaro, int camera) {
  VessaroFrameInfo info{-9, -9, -9, -9};
  EXPECT_EQ(vessaro.GetPictureFrameInfo(camera, &info), 1) << "camera " << camera;
  return info;
}

/// Pixel at the middle row of camera `camera`'s columns in an unturned
/// stitched picture without seams.
int MiddleOf(const IplImage& picture, int camera, int cameraWidth) {
  const auto* row = reinterpret_cast<const uint8_t*>(picture.imageData) +
                    static_cast<size_t>(picture.height / 2) * picture.widthStep;
  return row[camera * cameraWidth + cameraWidth / 2];
}

using VessaroFrameInfoTest = VessaroTest;

TEST_F(VessaroFrameInfoTest, CamerasInUseAnswerOthersAndNullInfoDoNot) {
  StoreSettings(Settings(2, 64, 48));
  Vessaro vessaro;
  VessaroFrameInfo info{-9, -9, -9, -9};
  for (int camera : {-1, 2, 3}) {
    EXPECT_EQ(vessaro.GetFrameInfo(camera, &info), 0);
    EXPECT_EQ(vessaro.GetPictureFrameInfo(camera, &info), 0);
  }
  EXPECT_EQ(info.frameNumber, -9);  // untouched
  EXPECT_EQ(vessaro.GetFrameInfo(0, nullptr), 0);
  EXPECT_EQ(vessaro.GetPictureFrameInfo(1, nullptr), 0);
  EXPECT_EQ(Now(vessaro, 1).frameNumber, -1);
  EXPECT_EQ(OfPicture(vessaro, 1).frameNumber, -1);
}

TEST_F(VessaroFrameInfoTest, PictureReportsTheFramesItTookUntilTheNextMergeImage) {
  StoreSettings(Settings(2, 64, 48));
  StampedFrames stamps;
  ASSERT_TRUE(stamps.ReplayOn(1));
  ASSERT_TRUE(stamps.ReplayOn(2));
  Vessaro vessaro;
  vessaro.InitCard();
  ASSERT_EQ(vessaro.Capture(), CardCapturing);
  ASSERT_EQ(CGSimDeliverFrames(1, 3), 3);
  ASSERT_EQ(CGSimDeliverFrames(2, 1), 1);

  Image picture(vessaro.MergeImage(nullptr));
  ASSERT_NE(picture, nullptr);
  const VessaroFrameInfo first = OfPicture(vessaro, 0);
  EXPECT_EQ(first.frameNumber, 3);
  EXPECT_EQ(first.framesConverted, 3);
  EXPECT_EQ(first.framesLost, 0);
  EXPECT_EQ(first.captureTimeNs, Now(vessaro, 0).captureTimeNs);
  EXPECT_EQ(OfPicture(vessaro, 1).frameNumber, 1);
  EXPECT_TRUE(StampedFrames::Shows(MiddleOf(*picture, 0, 64), 3)) << MiddleOf(*picture, 0, 64);
  EXPECT_TRUE(StampedFrames::Shows(MiddleOf(*picture, 1, 64), 1)) << MiddleOf(*picture, 1, 64);

  // A new frame: the camera shows it now, the picture still holds frame 3.
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_EQ(Now(vessaro, 0).frameNumber, 4);
  EXPECT_GT(Now(vessaro, 0).captureTimeNs, first.captureTimeNs);
  EXPECT_EQ(OfPicture(vessaro, 0).frameNumber, 3);
  // GetSeparateImage copies nothing and changes nothing here.
  IplImage* headers[2] = {};
  vessaro.GetSeparateImage(headers);
  for (IplImage*& header : headers) cvReleaseImageHeader(&header);
  EXPECT_EQ(OfPicture(vessaro, 0).frameNumber, 3);

  picture.reset(vessaro.MergeImage(nullptr));
  EXPECT_EQ(OfPicture(vessaro, 0).frameNumber, 4);
  EXPECT_TRUE(StampedFrames::Shows(MiddleOf(*picture, 0, 64), 4));
  vessaro.Capture();
}

TEST_F(VessaroFrameInfoTest, CountersStartAgainWithEachStartOfSnapping) {
  StoreSettings(Settings(1, 64, 48));
  Vessaro vessaro;
  vessaro.InitCard();
  vessaro.Capture();
  ASSERT_EQ(CGSimDeliverFrames(1, 2), 2);
  CGSimFailCall("CGStaticMemLock", CG_ERR_MEMORY_RANGE, 1);
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  VessaroFrameInfo info = Now(vessaro, 0);
  EXPECT_EQ(info.frameNumber, 2);
  EXPECT_EQ(info.framesConverted, 2);
  EXPECT_EQ(info.framesLost, 1);

  // UpdateSetting stops and restarts: the buffer is cleared and counted afresh.
  vessaro.UpdateSetting();
  info = Now(vessaro, 0);
  EXPECT_EQ(info.frameNumber, -1);
  EXPECT_EQ(info.framesConverted, 0);
  EXPECT_EQ(info.framesLost, 0);
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_EQ(Now(vessaro, 0).frameNumber, 1);
  EXPECT_EQ(Now(vessaro, 0).framesConverted, 1);
  vessaro.Capture();
}

TEST_F(VessaroFrameInfoTest, WaitsWakeOnAFrameOnUpdateSettingAndOnDestruction) {
  StoreSettings(Settings(2, 64, 48));
  testing::CheckWaitsWake(std::make_unique<Vessaro>());
}

TEST_F(VessaroFrameInfoTest, ChannelStatusTellsEachState) {
  StoreSettings(Settings(2, 64, 48));
  Vessaro vessaro;
  testing::CheckStatus(vessaro, messages);
}

struct FreeRunCase {
  int turn;
  int format;
};

class VessaroFreeRunTest : public VessaroTest, public ::testing::WithParamInterface<FreeRunCase> {};

// Four free-running cards while the host stitches as fast as it can: every
// camera's part of the picture shows the frame GetPictureFrameInfo names
// (the figures are noted under the lock of the copy). Under ThreadSanitizer
// this also shows the figures are shared safely.
TEST_P(VessaroFreeRunTest, PictureShowsTheFrameItsFiguresName) {
  const FreeRunCase& c = GetParam();
  constexpr int kWidth = 96;
  constexpr int kHeight = 64;
  StoreSettings(Settings(4, kWidth, kHeight, 0, 0, 0, c.turn, c.format));
  StampedFrames stamps;
  for (int card = 1; card <= kMaxChannels; ++card) ASSERT_TRUE(stamps.ReplayOn(card));
  CGSimSetTraceEnabled(0);
  Vessaro vessaro;
  vessaro.InitCard();
  CGSimSetFrameRate(300);
  ASSERT_EQ(vessaro.Capture(), CardCapturing);
  // Turned, each camera is kHeight columns wide.
  const int columns = c.turn == 0 ? kWidth : kHeight;
  int checked = 0;
  // Half a second, and longer in a slow build until every card converted a few frames.
  const auto start = std::chrono::steady_clock::now();
  auto enough = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > std::chrono::seconds(30)) return true;
    if (elapsed < std::chrono::milliseconds(500) || checked <= 20) return false;
    for (int p = 0; p < kMaxChannels; ++p) {
      if (Now(vessaro, p).framesConverted <= 2) return false;
    }
    return true;
  };
  while (!enough()) {
    Image picture(vessaro.MergeImage(nullptr));
    ASSERT_NE(picture, nullptr);
    for (int p = 0; p < kMaxChannels; ++p) {
      const VessaroFrameInfo info = OfPicture(vessaro, p);
      if (info.frameNumber < 1) continue;
      const int value = MiddleOf(*picture, p, columns);
      ASSERT_TRUE(StampedFrames::Shows(value, info.frameNumber))
          << "camera " << p << " frame " << info.frameNumber << " shows " << value;
      ++checked;
    }
  }
  vessaro.Capture();
  CGSimSetFrameRate(0);
  EXPECT_GT(checked, 20);
  for (int p = 0; p < kMaxChannels; ++p) EXPECT_GT(Now(vessaro, p).framesConverted, 2) << p;
}

INSTANTIATE_TEST_SUITE_P(Stitchers, VessaroFreeRunTest,
                         ::testing::Values(FreeRunCase{0, 5}, FreeRunCase{1, 5},
                                           FreeRunCase{0, 1}));

}  // namespace
}  // namespace vessaro
