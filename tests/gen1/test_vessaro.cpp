// SPDX-License-Identifier: LGPL-2.1-or-later
// The generation-1 capture object's lifecycle on the simulator, seen through
// the SDK trace and the message handler: construction with and without the
// settings file and cards, the capture state, UpdateSetting, destruction,
// and the faults of the original design that this object mends.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "HostPath.h"
#include "MessageBox.h"
#include "VessaroFixture.h"
#include "VessaroImpl.h"

namespace vessaro {
namespace {

using testing::TraceIndexOf;
using testing::TraceLines;
using testing::TraceLinesStartingWith;

struct ImageDeleter {
  void operator()(IplImage* image) const { cvReleaseImage(&image); }
};
using Image = std::unique_ptr<IplImage, ImageDeleter>;

static_assert(!std::is_copy_constructible_v<Vessaro>, "two objects must never share cards");
static_assert(!std::is_copy_assignable_v<Vessaro>, "two objects must never share cards");

TEST_F(VessaroTest, MissingSettingsFileIsCreatedWithDefaults) {
  {
    Vessaro vessaro;
    EXPECT_EQ(vessaro.QueryCardStatus(), CardStopped);
    EXPECT_EQ(TraceLinesStartingWith("BeginCGCard"),
              (std::vector<std::string>{"BeginCGCard 1", "BeginCGCard 2"}));
  }
  EXPECT_TRUE(messages.messages().empty());
  CardParam changed = Settings(4, 1, 1, 9, 9, 9, 9, 1);
  changed.crystalSelect = 7;
  for (int i = 0; i < 4; ++i) changed.brightness[i] = changed.contrast[i] = 3;
  ASSERT_EQ(GetCardParam(changed), 1);
  const CardParam defaults;
  EXPECT_EQ(std::memcmp(&changed, &defaults, sizeof(CardParam)), 0);
}

TEST_F(VessaroTest, NoCardWarnsOnceThenEveryOpeningFails) {
  CGSimReset(0);
  StoreSettings(CardParam());
  Vessaro vessaro;
  const std::vector<testing::Message> boxes = messages.messages();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, boundary::kCaptionErrorMessage);
  EXPECT_EQ(boxes[0].text, CGGetErrorString(CG_ERR_NO_CARD));
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(boxes[i].caption, boundary::kCaptionError);
    EXPECT_EQ(boxes[i].text, CGGetErrorString(CG_ERR_NO_CARD));
  }
  EXPECT_EQ(TraceLinesStartingWith("BeginCGCard").size(), 2u);
  EXPECT_EQ(vessaro.QueryCardStatus(), CardStopped);
}

TEST_F(VessaroTest, CaptureTogglesTheStatus) {
  Vessaro vessaro;
  EXPECT_TRUE(vessaro.InitCard());
  EXPECT_EQ(vessaro.QueryCardStatus(), CardStopped);
  EXPECT_EQ(vessaro.Capture(), CardCapturing);
  EXPECT_EQ(vessaro.QueryCardStatus(), CardCapturing);
  EXPECT_EQ(vessaro.Capture(), CardStopped);
  EXPECT_EQ(vessaro.QueryCardStatus(), CardStopped);
}

// A Capture that starts no card used to report capturing: now the status
// stays stopped, with generation 1's "Error" box for every failed start.
TEST_F(VessaroTest, CaptureThatStartsNoCardStaysStopped) {
  StoreSettings(Settings(2, 64, 48));
  Vessaro vessaro;
  vessaro.InitCard();
  CGSimFailCall("CGStartSnapEx", CG_ERR_STATIC_MEMORY, 2);
  EXPECT_EQ(vessaro.Capture(), CardStopped);
  EXPECT_EQ(vessaro.QueryCardStatus(), CardStopped);
  std::vector<testing::Message> boxes = messages.withCaption(boundary::kCaptionError);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, CGGetErrorString(CG_ERR_STATIC_MEMORY));

  // One card starting is enough to capture, as before.
  CGSimFailCall("CGStartSnapEx", CG_ERR_STATIC_MEMORY, 1);
  EXPECT_EQ(vessaro.Capture(), CardCapturing);
  EXPECT_EQ(vessaro.QueryCardStatus(), CardCapturing);
  EXPECT_EQ(messages.withCaption(boundary::kCaptionError).size(), 3u);
  EXPECT_EQ(vessaro.Capture(), CardStopped);
}

TEST_F(VessaroTest, WithoutCardsCaptureStaysStopped) {
  CGSimReset(0);
  StoreSettings(CardParam());
  Vessaro vessaro;
  vessaro.InitCard();
  messages.clear();
  EXPECT_EQ(vessaro.Capture(), CardStopped);
  EXPECT_EQ(vessaro.QueryCardStatus(), CardStopped);
  EXPECT_EQ(messages.withCaption(boundary::kCaptionError).size(), 2u);  // one per failed start
}

TEST_F(VessaroTest, UpdateSettingWhileSnappingStopsOnceAndRestartsOnce) {
  Vessaro vessaro;
  vessaro.InitCard();
  vessaro.Capture();
  CGSimClearTrace();
  vessaro.UpdateSetting();
  EXPECT_EQ(vessaro.QueryCardStatus(), CardCapturing);
  // One stop and one start of both cards: Capture ran exactly twice.
  EXPECT_EQ(TraceLinesStartingWith("CGCloseSnapEx"),
            (std::vector<std::string>{"CGCloseSnapEx 1", "CGCloseSnapEx 2"}));
  EXPECT_EQ(TraceLinesStartingWith("CGStartSnapEx").size(), 2u);
  // Stopped before the cards are closed, closed before they are opened
  // again, programmed before snapping restarts.
  const int stop = TraceIndexOf("CGCloseSnapEx 1");
  const int close = TraceIndexOf("EndCGCard 1");
  const int open = TraceIndexOf("BeginCGCard 1");
  const int program = TraceIndexOf("CGSetOutputWindow 1 0 0 400 300");
  const int start = TraceIndexOf("CGStartSnapEx 1 0 1 2");
  EXPECT_GE(stop, 0);
  EXPECT_LT(stop, close);
  EXPECT_LT(close, open);
  EXPECT_LT(open, program);
  EXPECT_LT(program, start);
  EXPECT_TRUE(messages.messages().empty());
}

TEST_F(VessaroTest, UpdateSettingWhileStoppedDoesNotSnap) {
  Vessaro vessaro;
  vessaro.InitCard();
  CGSimClearTrace();
  vessaro.UpdateSetting();
  EXPECT_EQ(vessaro.QueryCardStatus(), CardStopped);
  EXPECT_TRUE(TraceLinesStartingWith("CGOpenSnapEx").empty());
  EXPECT_TRUE(TraceLinesStartingWith("CGStartSnapEx").empty());
  EXPECT_TRUE(TraceLinesStartingWith("CGCloseSnapEx").empty());
  EXPECT_EQ(TraceLinesStartingWith("EndCGCard").size(), 2u);
  EXPECT_EQ(TraceLinesStartingWith("BeginCGCard").size(), 2u);
  EXPECT_TRUE(TraceLinesStartingWith("CGGetCardTotal").empty());  // the count is not asked again
}

TEST_F(VessaroTest, UpdateSettingTakesOverANewCameraCount) {
  Vessaro vessaro;
  vessaro.InitCard();
  vessaro.Capture();
  StoreSettings(Settings(3, 400, 300));
  CGSimClearTrace();
  vessaro.UpdateSetting();
  EXPECT_EQ(TraceLinesStartingWith("BeginCGCard"),
            (std::vector<std::string>{"BeginCGCard 1", "BeginCGCard 2", "BeginCGCard 3"}));
  EXPECT_EQ(TraceLinesStartingWith("CGStartSnapEx").size(), 3u);
  DeliverCameraFrames(3, 400, 300);
  Image picture(vessaro.MergeImage(nullptr));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 1200);
  // Camera 3's first pixel is at column 800.
  EXPECT_EQ(static_cast<uint8_t>(picture->imageData[800]), CameraFrame(2, 400, 300)[0]);
  vessaro.Capture();
}

TEST_F(VessaroTest, DestructionClosesExactlyTheCamerasInUse) {
  StoreSettings(Settings(3, 400, 300));
  {
    Vessaro vessaro;
    vessaro.InitCard();
    CGSimClearTrace();
  }
  EXPECT_EQ(TraceLinesStartingWith("EndCGCard"),
            (std::vector<std::string>{"EndCGCard 1", "EndCGCard 2", "EndCGCard 3"}));
}

// Mend: the 2-3 seam sum grew by the 1-2 seam at every InitCard.
TEST_F(VessaroTest, InitCardTwiceKeepsTheSeamSum) {
  StoreSettings(Settings(2, 400, 300, 10, 20));
  const std::string stored = SettingsFileBytes();
  VessaroImpl vessaro;
  vessaro.InitCard();
  EXPECT_EQ(vessaro.settings().mergeWidth[2], 30);
  vessaro.InitCard();
  EXPECT_EQ(vessaro.settings().mergeWidth[2], 30);
  Image picture(vessaro.MergeImage(nullptr));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 770);
  vessaro.UpdateSetting();
  EXPECT_EQ(vessaro.settings().mergeWidth[2], 30);
  EXPECT_EQ(SettingsFileBytes(), stored);  // the file keeps the single seam
  CardParam reread;
  GetCardParam(reread);
  EXPECT_EQ(reread.mergeWidth[2], 20);
}

// Mend: UpdateSetting reopened the cards without closing them and leaked a
// frame buffer per channel.
TEST_F(VessaroTest, RepeatedUpdateSettingKeepsTheBuffers) {
  VessaroImpl vessaro;
  vessaro.InitCard();
  vessaro.Capture();
  IplImage* before[2] = {};
  vessaro.GetSeparateImage(before);
  for (int i = 0; i < 5; ++i) vessaro.UpdateSetting();
  EXPECT_EQ(vessaro.channelLayer().retiredBufferCount(), 0u);
  IplImage* after[2] = {};
  vessaro.GetSeparateImage(after);
  for (int p = 0; p < 2; ++p) EXPECT_EQ(after[p]->imageData, before[p]->imageData);
  // The header from before the updates still shows its camera.
  DeliverCameraFrames(2, 400, 300);
  const std::vector<uint8_t> frame = CameraFrame(1, 400, 300);
  EXPECT_EQ(std::memcmp(before[1]->imageData, frame.data(), frame.size()), 0);
  // Every card was closed before it was opened again.
  const std::vector<std::string> trace = TraceLines();
  int open = 0;
  for (const std::string& line : trace) {
    if (line == "BeginCGCard 1") ++open;
    if (line == "EndCGCard 1") --open;
    EXPECT_LE(open, 1);
  }
  for (IplImage* header : {before[0], before[1], after[0], after[1]}) cvReleaseImageHeader(&header);
  vessaro.Capture();
}

TEST_F(VessaroTest, ResizedBuffersStayReadableUntilDestruction) {
  VessaroImpl vessaro;
  vessaro.InitCard();
  IplImage* before[2] = {};
  vessaro.GetSeparateImage(before);
  StoreSettings(Settings(2, 200, 150));
  vessaro.UpdateSetting();
  EXPECT_EQ(vessaro.channelLayer().retiredBufferCount(), 2u);
  IplImage* after[2] = {};
  vessaro.GetSeparateImage(after);
  EXPECT_NE(after[0]->imageData, before[0]->imageData);
  EXPECT_EQ(after[0]->width, 200);
  // The old header still points at live (black) memory.
  EXPECT_EQ(cv::countNonZero(cv::cvarrToMat(before[0])), 0);
  for (IplImage* header : {before[0], before[1], after[0], after[1]}) cvReleaseImageHeader(&header);
}

// Mend: destruction while snapping left the snap thread writing into freed
// buffers. The sanitizer builds see any write after the free.
TEST_F(VessaroTest, DestructionWhileSnappingStopsFirst) {
  StoreSettings(Settings(4, 320, 240));
  CGSimSetFrameRate(200);
  {
    Vessaro vessaro;
    vessaro.InitCard();
    vessaro.Capture();
    // Keep the host busy until frames arrive on the last card.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CGSimFramesCaptured(4) < 3 && std::chrono::steady_clock::now() < deadline) {
      Image picture(vessaro.MergeImage(nullptr));
    }
    ASSERT_GE(CGSimFramesCaptured(4), 3);
    CGSimClearTrace();
  }
  CGSimSetFrameRate(0);
  const int stop = TraceIndexOf("CGCloseSnapEx 4");
  const int close = TraceIndexOf("EndCGCard 1");
  EXPECT_GE(stop, 0);
  EXPECT_LT(stop, close);
  EXPECT_EQ(TraceLinesStartingWith("EndCGCard").size(), 4u);
}

// Turning scratch arrays are replaced at every InitCard with turning on; the
// leak checker of the sanitizer build sees any that is not freed.
TEST_F(VessaroTest, SlotArraysAreReplacedNotLeaked) {
  StoreSettings(Settings(2, 400, 300, 0, 0, 0, 1));
  VessaroImpl vessaro;
  EXPECT_EQ(vessaro.slotCount(), 0);
  for (int i = 0; i < 3; ++i) vessaro.InitCard();
  EXPECT_EQ(vessaro.slotCount(), 2);
  StoreSettings(Settings(4, 400, 300, 0, 0, 0, 1));
  vessaro.UpdateSetting();
  EXPECT_EQ(vessaro.slotCount(), 4);
}

TEST_F(VessaroTest, EntriesThatAreNoNumberAreReportedAtEachLoad) {
  StoreSettings(CardParam());
  std::string text = SettingsFileBytes();
  const std::string::size_type at = text.find("=400");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 4, "=wide");
  {
    std::ofstream out(CardSettingFilePath(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  VessaroImpl vessaro;
  std::vector<testing::Message> notices = messages.withCaption(boundary::kCaptionSettings);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].text.find("wide"), std::string::npos) << notices[0].text;
  EXPECT_EQ(vessaro.settings().width, 400);
  vessaro.InitCard();
  Image picture(vessaro.MergeImage(nullptr));
  EXPECT_EQ(messages.messages().size(), 1u);
  vessaro.UpdateSetting();
  EXPECT_EQ(messages.withCaption(boundary::kCaptionSettings).size(), 2u);
}

TEST_F(VessaroTest, CameraCountAboveFourUsesFourAndSaysSo) {
  StoreSettings(Settings(6, 100, 80));
  Vessaro vessaro;
  vessaro.InitCard();
  EXPECT_EQ(TraceLinesStartingWith("BeginCGCard").size(), 4u);
  EXPECT_EQ(messages.withCaption(boundary::kCaptionSettings).size(), 1u);
  Image picture(vessaro.MergeImage(nullptr));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 400);
}

// Without /proc the folder of the program cannot be told: the object says so
// once, goes on with the defaults, and creates no CardSetting.ini anywhere
// (not at the filesystem's root, not in the current folder).
TEST_F(VessaroTest, WithoutProcNoSettingsFileIsReadOrCreated) {
  win32::SetExecutableLinkForTesting(win32::HostExecutableDirectory() + "/no-proc/self/exe");
  {
    Vessaro vessaro;
    vessaro.InitCard();
    vessaro.UpdateSetting();
    EXPECT_EQ(TraceLinesStartingWith("BeginCGCard").size(), 4u) << "2 cameras, opened twice";
  }
  win32::SetExecutableLinkForTesting("");
  std::vector<testing::Message> notices = messages.withCaption(boundary::kCaptionSettings);
  ASSERT_EQ(notices.size(), 1u) << "told once, not again at UpdateSetting";
  EXPECT_NE(notices[0].text.find("Cannot find the settings file CardSetting.ini: the folder of "
                                 "the host executable cannot be told"),
            std::string::npos)
      << notices[0].text;
  EXPECT_FALSE(std::filesystem::exists("/CardSetting.ini"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "CardSetting.ini"));
  EXPECT_FALSE(std::filesystem::exists(CardSettingFilePath()));
}

}  // namespace
}  // namespace vessaro
