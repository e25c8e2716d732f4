// SPDX-License-Identifier: LGPL-2.1-or-later
// Four channels snapping freely on the simulator's threads while the host
// thread takes pictures, reloads the settings and toggles snapping. Meant for
// the sanitizer builds: any race on a frame buffer or record shows there.
// Frames alternate between two flat values, so a snapshot that mixed two
// frames would not be flat.
#include <chrono>

#include "ChannelLimits.h"
#include "Gen2Fixture.h"

namespace vessaro {
namespace {

bool IsFlat(const IplImage* image) {
  const uint8_t first = static_cast<uint8_t>(image->imageData[0]);
  for (int y = 0; y < image->height; ++y) {
    const char* row = image->imageData + y * image->widthStep;
    for (int i = 0; i < image->width * image->nChannels; ++i)
      if (static_cast<uint8_t>(row[i]) != first) return false;
  }
  return true;
}

using StressTest = Gen2Test;

TEST_F(StressTest, HostCallsWhileFourChannelsSnapFreely) {
  CGSimSetTraceEnabled(0);
  // Two settings to switch between: sizes, turns and crops all change, so
  // frame buffers are replaced while the cards are reopened.
  ChannelXml cropped = Sized(80, 60, ROTATE_CW90);
  cropped.cropLeft = 4, cropped.cropRight = 4, cropped.cropTop = 2, cropped.cropBottom = 2;
  const std::vector<ChannelXml> layouts[2] = {
      {Sized(96, 72), Sized(96, 72, ROTATE_180), Sized(64, 48, ROTATE_CCW90), Sized(96, 72)},
      {cropped, Sized(63, 47), Sized(96, 72, ROTATE_CW90), cropped}};
  const int sizes[2][4][2] = {{{96, 72}, {96, 72}, {48, 64}, {96, 72}},
                              {{52, 76}, {63, 47}, {72, 96}, {52, 76}}};
  // Long enough for the largest frame of either layout; longer data is cut.
  const size_t frameBytes = 96 * 72 * 3;

  // Flat from the first frame on: the cards' test pattern is not.
  const std::vector<uint8_t> firstFrame(frameBytes, 200);
  for (int card = 1; card <= kMaxChannels; ++card)
    CGSimSetFrame(card, firstFrame.data(), firstFrame.size());
  WriteConfig(layouts[0]);
  CGSimSetFrameRate(200);
  CVessaro object;
  object.InitCard();
  ASSERT_EQ(object.Capture(), CardCapturing);

  int layout = 0;
  bool snapping = true;
  long rounds = 0;
  Pictures pictures;
  // Reload or toggle no sooner than a few frame periods apart, so that frames
  // keep arriving while the host thread works.
  auto lastChange = std::chrono::steady_clock::now();
  auto mayChange = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastChange < std::chrono::milliseconds(20)) return false;
    lastChange = now;
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    ++rounds;
    const std::vector<uint8_t> frame(frameBytes, rounds % 2 ? 40 : 200);
    for (int card = 1; card <= kMaxChannels; ++card)
      CGSimSetFrame(card, frame.data(), frame.size());

    object.GetCaptureImage(&pictures.images);
    ASSERT_EQ(pictures.size(), 4u);
    for (int i = 0; i < kMaxChannels; ++i) {
      ASSERT_EQ(pictures[i]->width, sizes[layout][i][0])
          << "layout " << layout << ", channel " << i;
      ASSERT_EQ(pictures[i]->height, sizes[layout][i][1])
          << "layout " << layout << ", channel " << i;
      ASSERT_TRUE(IsFlat(pictures[i]))
          << "channel " << i << " mixed two frames in round " << rounds;
    }

    if (rounds % 25 == 0 && mayChange()) {
      layout = 1 - layout;
      WriteConfig(layouts[layout]);
      object.UpdateSetting();
      ASSERT_EQ(object.QueryCardStatus(), snapping ? CardCapturing : CardStopped);
    }
    if ((rounds % 40 == 0 || (!snapping && rounds % 40 == 7)) && mayChange()) {
      snapping = !snapping;
      ASSERT_EQ(object.Capture(), snapping ? CardCapturing : CardStopped);
    }
  }
  if (snapping) {
    EXPECT_EQ(object.Capture(), CardStopped);
  }
  for (int card = 1; card <= kMaxChannels; ++card) EXPECT_GT(CGSimFramesCaptured(card), 0) << card;
  RecordProperty("rounds", static_cast<int>(rounds));
  EXPECT_GT(rounds, 50);
  EXPECT_TRUE(messages.messages().empty());
}

}  // namespace
}  // namespace vessaro
