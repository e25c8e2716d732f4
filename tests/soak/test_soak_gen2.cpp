// SPDX-License-Identifier: LGPL-2.1-or-later
// Soak test of generation 2: four channels free-running at a high frame rate
// while the host fetches pictures continuously, reloads changed settings and
// toggles snapping at random moments, and card opens, snap starts and
// static-memory locks fail at random. Per cycle, every frame a card captured
// while snapping was converted or refused by a failed lock; the heap does not
// grow across cycles (plain builds); nothing crashes.
// VESSARO_SOAK_SECONDS bounds it (3 s by default), VESSARO_SOAK_SEED repeats
// the random choices of an earlier run.
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../gen2/Gen2Fixture.h"
#include "MessageBox.h"
#include "SoakSupport.h"

namespace vessaro {
namespace {

struct Layout {
  int videoFormat;
  std::vector<ChannelXml> channels;
};

ChannelXml Cropped(int width, int height, int rotate, int left, int right, int top, int bottom) {
  ChannelXml c = Sized(width, height, rotate);
  c.cropLeft = left, c.cropRight = right, c.cropTop = top, c.cropBottom = bottom;
  return c;
}

// Sizes, turns, crops, formats and channel counts all change between layouts,
// so frame buffers are replaced and freed while the cards are reopened.
const std::vector<Layout> kLayouts = {
    {1,
     {Sized(96, 72), Sized(96, 72, ROTATE_180), Sized(64, 48, ROTATE_CCW90),
      Cropped(80, 60, ROTATE_CW90, 4, 4, 2, 2)}},
    {5,
     {Cropped(96, 72, ROTATE_NONE, 8, 0, 8, 0), Sized(63, 47, ROTATE_CW90),
      Sized(33, 17, ROTATE_180)}},
    {4,
     {Sized(63, 47), Sized(63, 47, ROTATE_CCW90), Cropped(40, 30, ROTATE_180, 1, 2, 3, 4),
      Sized(17, 9)}},
    {2, {Sized(120, 90, ROTATE_CW90), Sized(120, 90)}},
    {3,
     {Sized(31, 7), Sized(31, 7, ROTATE_CW90), Sized(31, 7, ROTATE_CCW90),
      Sized(31, 7, ROTATE_180)}},
    {0, {Cropped(160, 120, ROTATE_CCW90, 10, 10, 10, 10)}},
    {6, {Sized(64, 48), Sized(64, 48), Sized(64, 48), Sized(64, 48, ROTATE_CW90)}},
};

/// The picture a channel's setting gives: turned, then cut when the margins
/// make it narrower or lower (and leave a pixel).
std::pair<int, int> PictureSize(const ChannelXml& c) {
  const bool quarter = c.rotate == ROTATE_CW90 || c.rotate == ROTATE_CCW90;
  const int width = quarter ? c.height : c.width;
  const int height = quarter ? c.width : c.height;
  const int cutWidth = width - c.cropLeft - c.cropRight;
  const int cutHeight = height - c.cropTop - c.cropBottom;
  if ((cutWidth < width || cutHeight < height) && cutWidth > 0 && cutHeight > 0)
    return {cutWidth, cutHeight};
  return {width, height};
}

/// Writes `layout` as CardConfig.xml beside the test program, replacing the
/// file as a whole.
void StoreLayout(const Layout& layout) {
  const std::string path = win32::HostExecutableDirectory() + "/CardConfig.xml";
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << CardConfigXml(layout.channels, layout.videoFormat);
  }
  ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
}

/// The generation-2 host of RunSoak.
class Gen2Host {
 public:
  explicit Gen2Host(testing::MessageRecorder& messages) : messages_(messages) {
    object_.InitCard();
  }

  int Capture() { return object_.Capture(); }
  CardStatus QueryCardStatus() { return object_.QueryCardStatus(); }

  void UpdateSetting() {
    object_.UpdateSetting();
    inForce_ = stored_;
  }

  /// Keeps the pictures until the next call, which releases them, as a host does.
  void TakePictures() {
    object_.GetCaptureImage(&pictures_.images);
    const Layout& layout = kLayouts[inForce_];
    ASSERT_EQ(pictures_.size(), layout.channels.size());
    const int channels =
        layout.videoFormat == VIDEO_FORMAT_ALL8 || layout.videoFormat == VIDEO_FORMAT_LIMIT8 ? 1
                                                                                             : 3;
    for (size_t i = 0; i < pictures_.size(); ++i) {
      const auto [width, height] = PictureSize(layout.channels[i]);
      EXPECT_EQ(pictures_[i]->width, width) << "channel " << i;
      EXPECT_EQ(pictures_[i]->height, height) << "channel " << i;
      EXPECT_EQ(pictures_[i]->nChannels, channels) << "channel " << i;
    }
  }

  void StoreRandomSettings(std::mt19937_64& random) {
    stored_ = std::uniform_int_distribution<size_t>(0, kLayouts.size() - 1)(random);
    StoreLayout(kLayouts[stored_]);
  }

  int cameras() const { return static_cast<int>(kLayouts[inForce_].channels.size()); }

  /// Every layout is valid, so the only boxes are generation 2's "Error"
  /// boxes for cards that fail to open or start, one per card until it is
  /// opened again: at most one per planned failure, at least one when an
  /// opening failed (a card that failed to open is always told).
  void CheckCycleMessages(const soak::CycleOutcome& outcome) {
    long long errors = 0;
    for (const testing::Message& m : messages_.messages()) {
      EXPECT_EQ(m.caption, boundary::kCaptionError) << m.text;
      EXPECT_EQ(m.text.rfind("Channel ", 0), 0u) << m.text;
      errors += m.caption == boundary::kCaptionError;
    }
    EXPECT_LE(errors, outcome.beginFailures + outcome.startFailures);
    if (outcome.beginFailures > 0) {
      EXPECT_GE(errors, 1);
    }
    messages_.clear();
  }

 private:
  testing::MessageRecorder& messages_;
  size_t stored_ = 0;
  size_t inForce_ = 0;
  Pictures pictures_;  // declared first: released after the object is gone, as a host may
  CVessaro object_;
};

using SoakTest = Gen2Test;

TEST_F(SoakTest, FreeRunningChannelsRandomHostCallsAndSdkFailures) {
  StoreLayout(kLayouts[0]);
  // Long enough for every layout's frames.
  soak::SoakGeneration<Gen2Host>("generation 2 soak", 160 * 120 * 4, messages);
}

}  // namespace
}  // namespace vessaro
