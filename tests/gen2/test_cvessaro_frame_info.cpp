// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation 2's frame figures: GetFrameInfo for each channel as it is now,
// GetPictureFrameInfo for the frame the last GetCaptureImage took from it,
// and that those are the frames the pictures hold.
#include <chrono>

#include "ChannelLimits.h"
#include "Gen2Fixture.h"
#include "HostApiChecks.h"
#include "StampedFrames.h"

namespace vessaro {
namespace {

using testing::StampedFrames;

// Fills the figures with -9 first, so a field the call leaves unset shows up as -9. It expects the
// call to answer 1 for the channel.
VessaroFrameInfo Now(CVessaro& object, int channel) {
  VessaroFrameInfo info{-9, -9, -9, -9};
  EXPECT_EQ(object.GetFrameInfo(channel, &info), 1) << "channel " << channel;
  return info;
}

// Does the same as Now, but for the frame the last GetCaptureImage took rather than the channel as
// it is now.
VessaroFrameInfo OfPicture(CVessaro& object, int channel) {
  VessaroFrameInfo info{-9, -9, -9, -9};
  EXPECT_EQ(object.GetPictureFrameInfo(channel, &info), 1) << "channel " << channel;
  return info;
}

// Reads the first byte of the centre pixel: row height/2 at widthStep bytes per row, then column
// width/2 at nChannels bytes per pixel. For a 64 x 48 picture of three channels that is row 24 and
// byte 96 of that row. The cast to uint8_t gives 0 to 255 instead of a signed char.
int Middle(const IplImage& picture) {
  return reinterpret_cast<const uint8_t*>(
      picture.imageData)[static_cast<size_t>(picture.height / 2) * picture.widthStep +
                         picture.width / 2 * picture.nChannels];
}

using CVessaroFrameInfoTest = Gen2Test;

TEST_F(CVessaroFrameInfoTest, ChannelsInUseAnswerOthersNullInfoAndUnconfiguredObjectsDoNot) {
  VessaroFrameInfo info{-9, -9, -9, -9};
  {
    CVessaro unconfigured;  // no settings file
    EXPECT_EQ(unconfigured.GetFrameInfo(0, &info), 0);
    EXPECT_EQ(unconfigured.GetPictureFrameInfo(0, &info), 0);
  }
  // Two channels are configured, so only channels 0 and 1 are in use.
  WriteConfig({Sized(64, 48), Sized(32, 24)}, 5);
  CVessaro object;
  for (int channel : {-1, 2, 3}) {
    EXPECT_EQ(object.GetFrameInfo(channel, &info), 0);
    EXPECT_EQ(object.GetPictureFrameInfo(channel, &info), 0);
  }
  // The refused calls above must not have written into info.
  EXPECT_EQ(info.frameNumber, -9);  // untouched
  EXPECT_EQ(object.GetFrameInfo(0, nullptr), 0);
  EXPECT_EQ(object.GetPictureFrameInfo(1, nullptr), 0);
  // Channel 1 is in use but has had no frame, so both calls answer 1 with frame number -1.
  EXPECT_EQ(Now(object, 1).frameNumber, -1);
  EXPECT_EQ(OfPicture(object, 1).frameNumber, -1);
}

// Card 1 gets two frames and card 2 gets five, so each picture's figures and stamp must name its
// own channel's latest frame.
TEST_F(CVessaroFrameInfoTest, PicturesReportTheFramesTheyTookUntilTheNextCall) {
  WriteConfig({Sized(64, 48), Sized(32, 24, ROTATE_CW90)}, 5);
  StampedFrames stamps;
  ASSERT_TRUE(stamps.ReplayOn(1));
  ASSERT_TRUE(stamps.ReplayOn(2));
  CVessaro object;
  object.InitCard();
  ASSERT_EQ(object.Capture(), CardCapturing);
  ASSERT_EQ(CGSimDeliverFrames(1, 2), 2);
  ASSERT_EQ(CGSimDeliverFrames(2, 5), 5);

  Pictures pictures;
  object.GetCaptureImage(&pictures.images);
  ASSERT_EQ(pictures.size(), 2u);
  const VessaroFrameInfo first = OfPicture(object, 0);
  EXPECT_EQ(first.frameNumber, 2);
  EXPECT_EQ(first.framesConverted, 2);
  EXPECT_EQ(first.framesLost, 0);
  // No frame has arrived since the picture was taken, so the picture's time equals the channel's
  // current one.
  EXPECT_EQ(first.captureTimeNs, Now(object, 0).captureTimeNs);
  EXPECT_EQ(OfPicture(object, 1).frameNumber, 5);
  EXPECT_TRUE(StampedFrames::Shows(Middle(*pictures[0]), 2)) << Middle(*pictures[0]);
  EXPECT_TRUE(StampedFrames::Shows(Middle(*pictures[1]), 5)) << Middle(*pictures[1]);

  // A new frame moves the channel's figures to 3. The picture's figures stay at 2 until a
  // GetCaptureImage that is given a vector.
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_EQ(Now(object, 0).frameNumber, 3);
  EXPECT_EQ(OfPicture(object, 0).frameNumber, 2);
  object.GetCaptureImage(nullptr);  // does nothing, changes nothing
  EXPECT_EQ(OfPicture(object, 0).frameNumber, 2);
  object.GetCaptureImage(&pictures.images);
  EXPECT_EQ(OfPicture(object, 0).frameNumber, 3);
  EXPECT_TRUE(StampedFrames::Shows(Middle(*pictures[0]), 3));
  // A second Capture stops snapping.
  object.Capture();
}

// The zero width leaves channel 1 without a buffer, so pictures stop after channel 0.
TEST_F(CVessaroFrameInfoTest, ChannelsAfterOneWithoutBufferTookNoFrame) {
  WriteConfig({Sized(64, 48), Sized(0, 24), Sized(64, 48)}, 5);
  CVessaro object;
  object.InitCard();
  object.Capture();
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  ASSERT_EQ(CGSimDeliverFrames(3, 1), 1);
  Pictures pictures;
  object.GetCaptureImage(&pictures.images);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(OfPicture(object, 0).frameNumber, 1);
  // Channel 2 received a frame (see Now below), but no picture of it was made, so its picture
  // figures keep -1.
  EXPECT_EQ(OfPicture(object, 2).frameNumber, -1);  // no picture of it was given
  EXPECT_EQ(Now(object, 2).frameNumber, 1);
  object.Capture();
}

TEST_F(CVessaroFrameInfoTest, CountersStartAgainWithEachStartOfSnapping) {
  WriteConfig({Sized(64, 48)}, 5);
  CVessaro object;
  object.InitCard();
  object.Capture();
  ASSERT_EQ(CGSimDeliverFrames(1, 2), 2);
  // The lock fails for the next frame, so that frame counts as lost. The frame number and
  // converted count stay at 2.
  CGSimFailCall("CGStaticMemLock", CG_ERR_MEMORY_RANGE, 1);
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  VessaroFrameInfo info = Now(object, 0);
  EXPECT_EQ(info.frameNumber, 2);
  EXPECT_EQ(info.framesConverted, 2);
  EXPECT_EQ(info.framesLost, 1);

  object.UpdateSetting();  // stops, reopens (the buffer is cleared) and restarts
  // After the restart the figures are as for a fresh channel: no frame yet (-1) and both counters
  // at zero.
  info = Now(object, 0);
  EXPECT_EQ(info.frameNumber, -1);
  EXPECT_EQ(info.framesConverted, 0);
  EXPECT_EQ(info.framesLost, 0);
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_EQ(Now(object, 0).frameNumber, 1);
  object.Capture();
}

TEST_F(CVessaroFrameInfoTest, WaitsWakeOnAFrameOnUpdateSettingAndOnDestruction) {
  WriteConfig({Sized(64, 48), Sized(32, 24)}, 5);
  // The helper takes ownership of the object, so it can check that destruction wakes a waiter.
  testing::CheckWaitsWake(std::make_unique<CVessaro>());
}

TEST_F(CVessaroFrameInfoTest, ChannelStatusTellsEachState) {
  {
    CVessaro unconfigured;  // no settings file: every channel unused, waits refused
    VessaroChannelStatus status{};
    // A state of -1 shows whether GetChannelStatus really wrote the field.
    status.state = -1;
    EXPECT_EQ(unconfigured.GetChannelStatus(0, &status), 1);
    EXPECT_EQ(status.state, VESSARO_CHANNEL_UNUSED);
    VessaroFrameInfo info{};
    EXPECT_EQ(unconfigured.WaitFrameInfo(0, -1, -1, &info), 0);
  }
  WriteConfig({Sized(64, 48), Sized(32, 24)}, 5);
  CVessaro object;
  testing::CheckStatus(object, messages);
}

// Four free-running cards while the host takes pictures as fast as it can:
// each picture shows the frame GetPictureFrameInfo names (the figures are
// noted under the lock of the copy). Under ThreadSanitizer this also shows
// the figures are shared safely.
TEST_F(CVessaroFrameInfoTest, FreeRunningPicturesShowTheFramesTheirFiguresName) {
  // Two of the four channels are turned, so the picture checks also cover rotated copies.
  WriteConfig({Sized(96, 64), Sized(96, 64, ROTATE_CW90), Sized(96, 64), Sized(96, 64, ROTATE_180)},
              1);
  StampedFrames stamps;
  // Each card replays stamped frames, so a picture's centre byte tells which frame it holds.
  for (int card = 1; card <= kMaxChannels; ++card) ASSERT_TRUE(stamps.ReplayOn(card));
  CGSimSetTraceEnabled(0);
  CVessaro object;
  object.InitCard();
  CGSimSetFrameRate(300);
  ASSERT_EQ(object.Capture(), CardCapturing);
  Pictures pictures;
  int checked = 0;
  // Half a second, and longer in a slow build until every card converted a few frames.
  const auto start = std::chrono::steady_clock::now();
  // Ends after 30 seconds in any case. Before that it needs at least 500 ms, more than 20 checked
  // pictures, and more than two converted frames on every channel.
  auto enough = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > std::chrono::seconds(30)) return true;
    if (elapsed < std::chrono::milliseconds(500) || checked <= 20) return false;
    for (int i = 0; i < kMaxChannels; ++i) {
      if (Now(object, i).framesConverted <= 2) return false;
    }
    return true;
  };
  while (!enough()) {
    object.GetCaptureImage(&pictures.images);
    ASSERT_EQ(pictures.size(), 4u);
    for (int i = 0; i < kMaxChannels; ++i) {
      const VessaroFrameInfo info = OfPicture(object, i);
      // A frame number below 1 means that channel has given no picture yet, so there is nothing to
      // compare.
      if (info.frameNumber < 1) continue;
      const int value = Middle(*pictures[i]);
      ASSERT_TRUE(StampedFrames::Shows(value, info.frameNumber))
          << "channel " << i << " frame " << info.frameNumber << " shows " << value;
      ++checked;
    }
  }
  object.Capture();
  CGSimSetFrameRate(0);
  EXPECT_GT(checked, 20);
  // These fail if the loop ended only because of the 30-second limit.
  for (int i = 0; i < kMaxChannels; ++i) EXPECT_GT(Now(object, i).framesConverted, 2) << i;
}

}  // namespace
}  // namespace vessaro
