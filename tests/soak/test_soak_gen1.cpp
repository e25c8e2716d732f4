// SPDX-License-Identifier: LGPL-2.1-or-later
// Soak test of generation 1: four cameras free-running at a high frame rate
// while the host stitches and takes headers continuously, reloads changed
// settings and toggles snapping at random moments, and card opens, snap starts
// and static-memory locks fail at random. Per cycle, every frame a card
// captured while snapping was converted or refused by a failed lock; the heap
// does not grow across cycles (plain builds); nothing crashes.
// VESSARO_SOAK_SECONDS bounds it (3 s by default), VESSARO_SOAK_SEED repeats
// the random choices of an earlier run.
#include <random>
#include <string>
#include <vector>

#include "../gen1/VessaroFixture.h"
#include "ChannelLimits.h"
#include "MessageBox.h"
#include "SoakSupport.h"

namespace vessaro {
namespace {

// Every layout needs frame buffers of one size (a camera of W x H pixels at b
// bits per pixel takes W * H * b bytes: 614400 here), so a reload keeps the
// buffers. A buffer of another size is kept until destruction on purpose
// (headers handed out may still point into it), which would read as growth.
// The seams stay inside the pictures: no settings warning is expected.
const CardParam kLayouts[] = {
    Settings(4, 320, 240, 8, 12, 40),   // grey 0-255, seams
    Settings(4, 320, 240, 4, 4, 8, 1),  // turned clockwise
    Settings(3, 320, 240, 2, 2, 4, 2,
             VIDEO_FORMAT_LIMIT8),  // three cameras, anticlockwise, grey 16-235
    Settings(4, 160, 160, 0, 0, 0, 0, VIDEO_FORMAT_RGB888),   // 24-bit colour
    Settings(4, 160, 120, 2, 2, 4, 1, VIDEO_FORMAT_RGB8888),  // 32-bit, turned
    Settings(2, 240, 160, 0, 0, 0, 0, VIDEO_FORMAT_RGB565),   // 16-bit, two cameras
    Settings(4, 256, 160, 2, 2, 4, 2, VIDEO_FORMAT_RGB555),   // 15-bit, turned anticlockwise
};

/// The generation-1 host of RunSoak.
class Gen1Host {
 public:
  explicit Gen1Host(testing::MessageRecorder& messages) : messages_(messages) {
    vessaro_.InitCard();
  }

  int Capture() { return vessaro_.Capture(); }
  CardStatus QueryCardStatus() { return vessaro_.QueryCardStatus(); }

  void UpdateSetting() {
    vessaro_.UpdateSetting();
    inForce_ = stored_;
  }

  void TakePictures() {
    const CardParam& param = kLayouts[inForce_];
    IplImage* picture = nullptr;
    ASSERT_EQ(vessaro_.MergeImage(&picture), picture);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->height, param.rotateDirection == 0 ? param.height : param.width);
    cvReleaseImage(&picture);

    IplImage* headers[kMaxChannels] = {};
    vessaro_.GetSeparateImage(headers);  // live pixels, read without a lock: not read here
    for (int p = 0; p < kMaxChannels; ++p) {
      EXPECT_EQ(headers[p] != nullptr, p < param.cameraCount) << "camera " << p;
      if (headers[p]) cvReleaseImageHeader(&headers[p]);
    }
  }

  void StoreRandomSettings(std::mt19937_64& random) {
    stored_ = std::uniform_int_distribution<size_t>(0, std::size(kLayouts) - 1)(random);
    ASSERT_EQ(SetCardParam(kLayouts[stored_]), 1);
  }

  int cameras() const { return kLayouts[inForce_].cameraCount; }

  /// Generation 1 shows one "Error" box per failed BeginCGCard and per failed
  /// CGStartSnapEx; nothing else is expected. When every channel was open at
  /// the start of the cycle and no opening failed in it, every failed start
  /// was a planned one.
  void CheckCycleMessages(const soak::CycleOutcome& outcome) {
    const std::vector<testing::Message> shown = messages_.messages();
    long long errors = 0;
    for (const testing::Message& m : shown) {
      EXPECT_EQ(m.caption, boundary::kCaptionError) << m.text;
      errors += m.caption == boundary::kCaptionError;
    }
    const long long planned = outcome.beginFailures + outcome.startFailures;
    EXPECT_GE(errors, planned);
    if (outcome.cardsOpenAtBegin && outcome.beginFailures == 0) {
      EXPECT_EQ(errors, planned);
    }
    messages_.clear();
  }

 private:
  testing::MessageRecorder& messages_;
  size_t stored_ = 0;
  size_t inForce_ = 0;
  Vessaro vessaro_;
};

using SoakTest = VessaroTest;

TEST_F(SoakTest, FreeRunningCamerasRandomHostCallsAndSdkFailures) {
  StoreSettings(kLayouts[0]);
  // Long enough for every layout's frames.
  soak::SoakGeneration<Gen1Host>("generation 1 soak", 320 * 240 * 4, messages);
}

}  // namespace
}  // namespace vessaro
