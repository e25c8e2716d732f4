// SPDX-License-Identifier: LGPL-2.1-or-later
// The life of a CVessaro object, seen through the simulator's trace and the
// message handler: construction with and without settings file or card,
// the capture state, UpdateSetting, destruction, and the one-object rule.
#include <malloc.h>
#include <sys/stat.h>

#include <memory>
#include <type_traits>

#include "ChannelLimits.h"
#include "Gen2Fixture.h"
#include "MessageBox.h"

namespace vessaro {
namespace {

using testing::TraceIndexOf;
using testing::TraceLines;
using testing::TraceLinesStartingWith;

static_assert(!std::is_copy_constructible_v<CVessaro>, "two objects must never share cards");
static_assert(!std::is_copy_assignable_v<CVessaro>, "two objects must never share cards");

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

/// Trace lines that reach a card: all but the error texts.
std::vector<std::string> CardCalls() {
  std::vector<std::string> found;
  for (const std::string& line : TraceLines())
    if (!StartsWith(line, "CGGetErrorString")) found.push_back(line);
  return found;
}

/// Lines of the trace that touch snapping (Capture's SDK calls).
std::vector<std::string> SnapCalls() {
  std::vector<std::string> found;
  for (const std::string& line : TraceLines())
    if (StartsWith(line, "CGOpenSnapEx") || StartsWith(line, "CGStartSnapEx") ||
        StartsWith(line, "CGCloseSnapEx"))
      found.push_back(line);
  return found;
}

using CVessaroTest = Gen2Test;

TEST_F(CVessaroTest, WithoutSettingsFileStaysUnconfiguredUntilUpdateSettingFindsIt) {
  auto object = std::make_unique<CVessaro>();
  std::vector<testing::Message> boxes = messages.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, boundary::kCaptionErrorMessage);
  EXPECT_TRUE(StartsWith(boxes[0].text, CGGetErrorString(CG_ERR_FILE_OPEN))) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("CardConfig.xml"), std::string::npos) << boxes[0].text;
  EXPECT_TRUE(TraceLinesStartingWith("BeginCGCard").empty());

  // Every call of an unconfigured object is harmless and touches no card.
  EXPECT_EQ(object->QueryCardStatus(), CardStopped);
  EXPECT_TRUE(object->InitCard());
  EXPECT_EQ(object->Capture(), CardStopped);
  EXPECT_EQ(object->QueryCardStatus(), CardStopped);
  std::vector<IplImage*> images{cvCreateImage(cvSize(8, 8), IPL_DEPTH_8U, 1), nullptr};
  object->GetCaptureImage(&images);
  EXPECT_TRUE(images.empty());
  EXPECT_TRUE(CardCalls().empty()) << CGSimTrace();

  // Still missing: the same box again, still nothing opened.
  messages.clear();
  object->UpdateSetting();
  ASSERT_EQ(messages.messages().size(), 1u);
  EXPECT_TRUE(StartsWith(messages.messages()[0].text, CGGetErrorString(CG_ERR_FILE_OPEN)));
  EXPECT_TRUE(TraceLinesStartingWith("BeginCGCard").empty());

  // The user puts the file in place: UpdateSetting finishes the construction
  // and programs the cards, and the object works from then on.
  WriteConfig({Sized(64, 48), Sized(32, 24)});
  messages.clear();
  object->UpdateSetting();
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(TraceLinesStartingWith("BeginCGCard"),
            (std::vector<std::string>{"BeginCGCard 1", "BeginCGCard 2"}));
  EXPECT_EQ(
      TraceLinesStartingWith("CGSetOutputWindow"),
      (std::vector<std::string>{"CGSetOutputWindow 1 0 0 64 48", "CGSetOutputWindow 2 0 0 32 24"}));
  EXPECT_EQ(object->QueryCardStatus(), CardStopped);
  EXPECT_EQ(object->Capture(), CardCapturing);
  object->GetCaptureImage(&images);
  EXPECT_EQ(images.size(), 2u);
  for (IplImage*& image : images) cvReleaseImage(&image);
  EXPECT_EQ(object->Capture(), CardStopped);
  CGSimClearTrace();
  object.reset();
  EXPECT_EQ(TraceLinesStartingWith("EndCGCard"),
            (std::vector<std::string>{"EndCGCard 1", "EndCGCard 2"}));
}

TEST_F(CVessaroTest, WithoutCardWarnsAndStillOpensTheChannels) {
  CGSimReset(0);
  WriteConfig({Sized(64, 48), Sized(64, 48)});
  CVessaro object;
  std::vector<testing::Message> boxes = messages.messages();
  // The warning, then one "Error" box for each card that fails to open.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, boundary::kCaptionErrorMessage);
  EXPECT_EQ(boxes[0].text, CGGetErrorString(CG_ERR_NO_CARD));
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(boxes[i].caption, boundary::kCaptionError);
    const std::string number = std::to_string(i);
    EXPECT_TRUE(StartsWith(boxes[i].text,
                           "Channel " + number + " (card " + number + ") could not be opened: "))
        << boxes[i].text;
  }
  EXPECT_EQ(TraceLinesStartingWith("BeginCGCard"),
            (std::vector<std::string>{"BeginCGCard 1", "BeginCGCard 2"}));
  EXPECT_EQ(object.QueryCardStatus(), CardStopped);

  // No card starts: the object stays stopped, and the cards, told once
  // already, bring no further box.
  object.InitCard();
  EXPECT_EQ(object.Capture(), CardStopped);
  EXPECT_EQ(object.QueryCardStatus(), CardStopped);
  EXPECT_EQ(messages.messages().size(), 3u);
}

// A Capture that starts no card used to report capturing; generation 2 also
// gave no clue. Now each card that fails shows one "Error" box, and the
// status follows whether any card started.
TEST_F(CVessaroTest, CaptureThatStartsNoCardStaysStoppedWithABoxPerCard) {
  WriteConfig({Sized(64, 48), Sized(64, 48)});
  CVessaro object;
  object.InitCard();
  CGSimFailCall("CGStartSnapEx", CG_ERR_STATIC_MEMORY, 2);
  EXPECT_EQ(object.Capture(), CardStopped);
  EXPECT_EQ(object.QueryCardStatus(), CardStopped);
  std::vector<testing::Message> boxes = messages.withCaption(boundary::kCaptionError);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(StartsWith(boxes[1].text, "Channel 2 (card 2, simulated card 2) did not start: "))
      << boxes[1].text;
  EXPECT_NE(boxes[1].text.find(CGGetErrorString(CG_ERR_STATIC_MEMORY)), std::string::npos);

  // Failing again, the cards are not told twice.
  CGSimFailCall("CGStartSnapEx", CG_ERR_STATIC_MEMORY, 2);
  EXPECT_EQ(object.Capture(), CardStopped);
  EXPECT_EQ(messages.withCaption(boundary::kCaptionError).size(), 2u);

  // Both start: capturing, as before.
  EXPECT_EQ(object.Capture(), CardCapturing);
  EXPECT_EQ(object.QueryCardStatus(), CardCapturing);
  EXPECT_EQ(object.Capture(), CardStopped);

  // UpdateSetting opens the cards again: a card that fails then is told again.
  object.UpdateSetting();
  CGSimFailCall("CGStartSnapEx", CG_ERR_STATIC_MEMORY, 1);
  EXPECT_EQ(object.Capture(), CardCapturing);
  EXPECT_EQ(messages.withCaption(boundary::kCaptionError).size(), 3u);
  EXPECT_EQ(object.Capture(), CardStopped);
}

TEST_F(CVessaroTest, CardCountIsAskedOnceAfterTheSettingsAndBeforeTheChannels) {
  WriteConfig({Sized(64, 48)});
  CVessaro object;
  EXPECT_TRUE(messages.messages().empty());
  const int total = TraceIndexOf("CGGetCardTotal");
  ASSERT_GE(total, 0) << CGSimTrace();
  EXPECT_LT(total, TraceIndexOf("BeginCGCard 1"));
  EXPECT_EQ(TraceLinesStartingWith("CGGetCardTotal").size(), 1u);
}

TEST_F(CVessaroTest, StatusFollowsCaptureAndQueryChangesNothing) {
  WriteConfig({Sized(64, 48), Sized(64, 48)});
  CVessaro object;
  EXPECT_EQ(object.QueryCardStatus(), CardStopped);
  EXPECT_TRUE(object.InitCard());
  EXPECT_EQ(object.Capture(), CardCapturing);
  EXPECT_EQ(object.QueryCardStatus(), CardCapturing);
  EXPECT_EQ(object.QueryCardStatus(), CardCapturing);
  EXPECT_EQ(object.Capture(), CardStopped);
  EXPECT_EQ(object.QueryCardStatus(), CardStopped);
}

TEST_F(CVessaroTest, UpdateSettingWhileSnappingStopsReopensReprogramsAndRestarts) {
  WriteConfig({Sized(64, 48), Sized(64, 48)});
  CVessaro object;
  object.InitCard();
  ASSERT_EQ(object.Capture(), CardCapturing);
  WriteConfig({Sized(80, 60), Sized(64, 48)});
  CGSimClearTrace();
  object.UpdateSetting();
  EXPECT_EQ(object.QueryCardStatus(), CardCapturing);

  // Stop, close the earlier cards, open them again, program, start.
  const int closeSnap = TraceIndexOf("CGCloseSnapEx 1");
  const int endCard = TraceIndexOf("EndCGCard 1");
  const int beginCard = TraceIndexOf("BeginCGCard 1");
  const int program = TraceIndexOf("CGSetOutputWindow 1 0 0 80 60");
  const int openSnap = TraceIndexOf("CGOpenSnapEx 1");
  ASSERT_GE(closeSnap, 0) << CGSimTrace();
  EXPECT_LT(closeSnap, endCard);
  EXPECT_LT(endCard, beginCard);
  EXPECT_LT(beginCard, program);
  EXPECT_LT(program, openSnap);
  EXPECT_EQ(TraceLinesStartingWith("EndCGCard"),
            (std::vector<std::string>{"EndCGCard 1", "EndCGCard 2"}));
  EXPECT_EQ(TraceLinesStartingWith("CGStartSnapEx").size(), 2u);
  EXPECT_TRUE(messages.messages().empty());
}

TEST_F(CVessaroTest, UpdateSettingWhileIdleStaysIdleWithoutCapture) {
  WriteConfig({Sized(64, 48), Sized(64, 48)});
  CVessaro object;
  object.InitCard();
  CGSimClearTrace();
  object.UpdateSetting();
  EXPECT_EQ(object.QueryCardStatus(), CardStopped);
  EXPECT_TRUE(SnapCalls().empty()) << CGSimTrace();
  EXPECT_LT(TraceIndexOf("EndCGCard 2"), TraceIndexOf("BeginCGCard 1"));
  EXPECT_EQ(TraceLinesStartingWith("CGSetVideoFormat").size(), 2u);
}

TEST_F(CVessaroTest, UpdateSettingFollowsAChangedChannelCount) {
  WriteConfig({Sized(64, 48), Sized(64, 48), Sized(64, 48)});
  CVessaro object;
  WriteConfig({Sized(64, 48)});
  CGSimClearTrace();
  object.UpdateSetting();
  EXPECT_EQ(TraceLinesStartingWith("EndCGCard").size(), 3u);
  EXPECT_EQ(TraceLinesStartingWith("BeginCGCard"), (std::vector<std::string>{"BeginCGCard 1"}));
  Pictures pictures;
  object.GetCaptureImage(&pictures.images);
  EXPECT_EQ(pictures.size(), 1u);
}

TEST_F(CVessaroTest, DestructionClosesExactlyTheChannelsInUse) {
  for (int count : {0, 1, 3, 4}) {
    SCOPED_TRACE(count);
    CGSimReset(kMaxChannels);
    WriteConfig(std::vector<ChannelXml>(static_cast<size_t>(count), Sized(32, 24)));
    {
      CVessaro object;
      object.InitCard();
      CGSimClearTrace();
    }
    std::vector<std::string> expected;
    for (int card = 1; card <= count; ++card)
      expected.push_back("EndCGCard " + std::to_string(card));
    EXPECT_EQ(TraceLinesStartingWith("EndCGCard"), expected);
    EXPECT_TRUE(SnapCalls().empty());
  }
}

TEST_F(CVessaroTest, DestructionWhileSnappingStopsSnappingBeforeClosing) {
  WriteConfig({Sized(64, 48), Sized(64, 48), Sized(64, 48), Sized(64, 48)});
  CGSimSetFrameRate(200);
  {
    CVessaro object;
    object.InitCard();
    ASSERT_EQ(object.Capture(), CardCapturing);
    for (int card = 1; card <= kMaxChannels; ++card) CGSimDeliverFrames(card, 2);
    CGSimClearTrace();
  }
  std::vector<std::string> lines = TraceLines();
  std::vector<std::string> stops;
  for (const std::string& line : lines)
    if (StartsWith(line, "CGCloseSnapEx") || StartsWith(line, "EndCGCard")) stops.push_back(line);
  EXPECT_EQ(stops, (std::vector<std::string>{"CGCloseSnapEx 1", "CGCloseSnapEx 2",
                                             "CGCloseSnapEx 3", "CGCloseSnapEx 4", "EndCGCard 1",
                                             "EndCGCard 2", "EndCGCard 3", "EndCGCard 4"}));
  // Nothing reaches a channel once its snap is closed.
  const int lastClose = TraceIndexOf("CGCloseSnapEx 4");
  for (size_t i = static_cast<size_t>(lastClose) + 1; i < lines.size(); ++i)
    EXPECT_FALSE(StartsWith(lines[i], "CGStaticMemLock") || StartsWith(lines[i], "CGDataTransform"))
        << lines[i];
}

TEST_F(CVessaroTest, SecondLiveObjectIsRefusedAndTheFirstKeepsItsChannels) {
  WriteConfig({Sized(32, 24), Sized(32, 24)});
  auto first = std::make_unique<CVessaro>();
  first->InitCard();
  ASSERT_EQ(first->Capture(), CardCapturing);
  CGSimClearTrace();

  auto second = std::make_unique<CVessaro>();
  std::vector<testing::Message> boxes = messages.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, boundary::kCaptionErrorMessage);
  EXPECT_NE(boxes[0].text.find("Another CVessaro object"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(second->QueryCardStatus(), CardStopped);
  EXPECT_EQ(second->Capture(), CardStopped);
  Pictures fromSecond;
  second->GetCaptureImage(&fromSecond.images);
  EXPECT_EQ(fromSecond.size(), 0u);
  second.reset();
  EXPECT_TRUE(CardCalls().empty()) << CGSimTrace();  // no card touched, nothing closed

  // The first still snaps into its own buffers.
  const std::vector<uint8_t> frame(32 * 24 * 3, 99);
  CGSimSetFrame(1, frame.data(), frame.size());
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  Pictures fromFirst;
  first->GetCaptureImage(&fromFirst.images);
  ASSERT_EQ(fromFirst.size(), 2u);
  EXPECT_NEAR(cvAvg(fromFirst[0]).val[0], 99.0, 1e-6);
  EXPECT_EQ(first->QueryCardStatus(), CardCapturing);

  // A refused object that is still alive gets the cards through UpdateSetting
  // once the first is gone; so does a new one.
  auto third = std::make_unique<CVessaro>();
  EXPECT_EQ(third->Capture(), CardStopped);
  first.reset();
  messages.clear();
  CGSimClearTrace();
  third->UpdateSetting();
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(TraceLinesStartingWith("BeginCGCard"),
            (std::vector<std::string>{"BeginCGCard 1", "BeginCGCard 2"}));
  EXPECT_EQ(third->Capture(), CardCapturing);
  third.reset();

  CVessaro fourth;
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(fourth.Capture(), CardCapturing);
  EXPECT_EQ(fourth.Capture(), CardStopped);
}

TEST_F(CVessaroTest, ObjectWithoutSettingsFileDoesNotBlockTheNextOne) {
  auto unconfigured = std::make_unique<CVessaro>();
  WriteConfig({Sized(32, 24)});
  messages.clear();
  CVessaro configured;
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(configured.Capture(), CardCapturing);
  // Now the earlier one is the second object.
  unconfigured->UpdateSetting();
  ASSERT_EQ(messages.messages().size(), 1u);
  EXPECT_NE(messages.messages()[0].text.find("Another CVessaro object"), std::string::npos);
  EXPECT_EQ(configured.QueryCardStatus(), CardCapturing);
}

TEST_F(CVessaroTest, ChannelWithoutFrameBufferEndsThePictures) {
  // Channel 1 has a size the channel layer refuses: no buffer, so channel 2's
  // picture is not made either.
  WriteConfig({Sized(32, 24), Sized(0, 24), Sized(32, 24)});
  CVessaro object;
  EXPECT_FALSE(messages.withCaption(boundary::kCaptionSettings).empty());
  object.InitCard();
  Pictures pictures;
  object.GetCaptureImage(&pictures.images);
  EXPECT_EQ(pictures.size(), 1u);
}

TEST_F(CVessaroTest, FiveChannelsUseTheFirstFourAndABadTurnTurnsNothing) {
  std::vector<ChannelXml> channels(5, Sized(32, 24, ROTATE_CW90));
  channels[0].rotate = 7;
  WriteConfig(channels);
  CVessaro object;
  EXPECT_EQ(messages.withCaption(boundary::kCaptionSettings).size(), 2u);  // the count, the turn
  EXPECT_EQ(TraceLinesStartingWith("BeginCGCard").size(), 4u);
  Pictures pictures;
  object.GetCaptureImage(&pictures.images);
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_EQ(pictures[0]->width, 32);  // not turned
  EXPECT_EQ(pictures[1]->width, 24);  // turned
}

TEST_F(CVessaroTest, RepeatedUpdateSettingDoesNotGrowMemory) {
  CGSimSetTraceEnabled(0);
  auto sizeOf = [](int round) { return round % 2 ? Sized(96, 72) : Sized(80, 60); };
  WriteConfig(std::vector<ChannelXml>(4, sizeOf(0)));
  CVessaro object;
  object.InitCard();
  object.Capture();
  // Settle: both sizes allocated and freed once.
  for (int round = 1; round <= 2; ++round) {
    WriteConfig(std::vector<ChannelXml>(4, sizeOf(round)));
    object.UpdateSetting();
  }
  const size_t before = mallinfo2().uordblks;
  for (int round = 3; round <= 22; ++round) {
    WriteConfig(std::vector<ChannelXml>(4, sizeOf(round)));
    object.UpdateSetting();
  }
  const size_t after = mallinfo2().uordblks;
  // One round's four frame buffers (96 x 72 x 24 bytes each) is 663,552
  // bytes; twenty leaked rounds would be over 10 MB.
  EXPECT_LT(after, before + 200000) << "before " << before << ", after " << after;
  EXPECT_EQ(object.QueryCardStatus(), CardCapturing);
  EXPECT_TRUE(messages.messages().empty());
}

// A FIFO in the settings file's place: construction is refused at once with
// one box naming the file and what it is (a plain open would wait for a
// writer for ever), and UpdateSetting configures the object once a usable
// file is there. Without /proc the file cannot be found, and says so.
TEST_F(CVessaroTest, SettingsFileThatIsAFifoOrCannotBeFoundLeavesTheObjectUnconfigured) {
  ASSERT_EQ(::mkfifo(ConfigPath().c_str(), 0600), 0);
  auto object = std::make_unique<CVessaro>();
  std::vector<testing::Message> boxes = messages.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, boundary::kCaptionErrorMessage);
  EXPECT_TRUE(StartsWith(boxes[0].text, CGGetErrorString(CG_ERR_FILE_OPEN))) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("CardConfig.xml: it is a FIFO (named pipe), not a regular file"),
            std::string::npos)
      << boxes[0].text;
  EXPECT_TRUE(TraceLinesStartingWith("BeginCGCard").empty());

  std::remove(ConfigPath().c_str());
  WriteConfig({Sized(64, 48)});
  messages.clear();
  object->UpdateSetting();
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(TraceLinesStartingWith("BeginCGCard"), (std::vector<std::string>{"BeginCGCard 1"}));
  object.reset();

  win32::SetExecutableLinkForTesting(win32::HostExecutableDirectory() + "/no-proc/self/exe");
  messages.clear();
  object = std::make_unique<CVessaro>();
  win32::SetExecutableLinkForTesting("");
  boxes = messages.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(StartsWith(boxes[0].text, CGGetErrorString(CG_ERR_FILE_OPEN))) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("cannot find CardConfig.xml: the folder of the host executable "
                               "cannot be told"),
            std::string::npos)
      << boxes[0].text;
  EXPECT_EQ(object->QueryCardStatus(), CardStopped);
}

}  // namespace
}  // namespace vessaro
