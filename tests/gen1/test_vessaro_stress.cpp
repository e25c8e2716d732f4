// SPDX-License-Identifier: LGPL-2.1-or-later
// Four cameras snapping freely while the host thread stitches, hands out
// headers, reloads changed settings and toggles snapping, for about two
// seconds. Meant for the sanitizer builds: ThreadSanitizer sees a frame
// buffer read without its lock, AddressSanitizer a buffer used after it was
// replaced or freed.
#include <chrono>

#include "ChannelLimits.h"
#include "MessageBox.h"
#include "VessaroFixture.h"
#include "VessaroImpl.h"

namespace vessaro {
namespace {

TEST_F(VessaroTest, PicturesSettingsAndCaptureWhileFourCamerasSnap) {
  // Every variant needs frame buffers of one size (320 x 240 x 8 bits =
  // 160 x 160 x 24 bits), so the buffers are kept, never retired.
  const CardParam variants[] = {
      Settings(4, 320, 240, 20, 30, 60),
      Settings(4, 320, 240, 20, 30, 60, 1),
      Settings(3, 320, 240, 0, 0, 0, 2),
      Settings(4, 160, 160, 0, 0, 0, 0, /*format=*/1),
      Settings(4, 160, 160, 10, 10, 10, 1, /*format=*/1),
      Settings(4, 320, 240, -8, 500, 0),  // clipped, told at the load
  };
  StoreSettings(variants[0]);
  CGSimSetTraceEnabled(0);  // the trace would grow with every frame
  CGSimSetFrameRate(200);
  {
    VessaroImpl vessaro;
    vessaro.InitCard();
    ASSERT_EQ(vessaro.Capture(), CardCapturing);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int round = 0;
    int updates = 0;
    // Restart the cards no sooner than a few frame periods apart, so that
    // frames keep arriving while the host thread works.
    auto lastRestart = std::chrono::steady_clock::now();
    auto mayRestart = [&] {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastRestart < std::chrono::milliseconds(20)) return false;
      lastRestart = now;
      return true;
    };
    while (std::chrono::steady_clock::now() < deadline) {
      IplImage* picture = vessaro.MergeImage(nullptr);
      ASSERT_NE(picture, nullptr);
      cvReleaseImage(&picture);

      IplImage* headers[kMaxChannels] = {};
      vessaro.GetSeparateImage(headers);  // live pixels: not read here
      for (IplImage*& header : headers)
        if (header) cvReleaseImageHeader(&header);

      if (round % 8 == 3 && mayRestart()) {
        StoreSettings(variants[++updates % std::size(variants)]);
        vessaro.UpdateSetting();
        ASSERT_EQ(vessaro.QueryCardStatus(), CardCapturing);
      }
      if (round % 8 == 7 && mayRestart()) {
        ASSERT_EQ(vessaro.Capture(), CardStopped);
        ASSERT_EQ(vessaro.Capture(), CardCapturing);
      }
      ++round;
    }
    EXPECT_GT(updates, 0);
    for (int card = 1; card <= 3; ++card) EXPECT_GT(CGSimFramesCaptured(card), 0) << card;
    EXPECT_EQ(vessaro.channelLayer().retiredBufferCount(), 0u);
  }  // destroyed while snapping
  CGSimSetFrameRate(0);
  EXPECT_TRUE(messages.withCaption(boundary::kCaptionError).empty());
}

}  // namespace
}  // namespace vessaro
