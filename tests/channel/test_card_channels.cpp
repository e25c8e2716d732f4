// SPDX-License-Identifier: LGPL-2.1-or-later
// Opening and programming the channels (SetDispDesc, InitCard).
#include <cstring>

#include "ChannelFixture.h"
#include "MessageBox.h"

namespace vessaro {
namespace {

using testing::TraceLines;
using testing::TraceLinesStartingWith;

bool AllZero(const uint8_t* bytes, int64_t size) {
  for (int64_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

TEST_F(ChannelTest, OpensChannelsAndFillsTheirRecords) {
  Open(2);  // two cameras, 400 x 300, format 5
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"BeginCGCard 1", "BeginCGCard 2"}));
  ASSERT_EQ(channels->channelCount(), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const CardChannel& c = channels->channel(i);
    EXPECT_NE(c.cardHandle, 0u);
    EXPECT_EQ(c.channelIndex, i);
    ASSERT_NE(c.frameBuffer, nullptr);
    EXPECT_EQ(c.frameBufferSize, 400 * 300);  // one 8-bit frame
    EXPECT_TRUE(AllZero(c.frameBuffer.get(), c.frameBufferSize));
    EXPECT_EQ(c.inputWindow.right, 768);
    EXPECT_EQ(c.inputWindow.bottom, 576);
    EXPECT_EQ(c.outputWindow.left, 0);
    EXPECT_EQ(c.outputWindow.right, 400);
    EXPECT_EQ(c.outputWindow.bottom, 300);
    EXPECT_EQ(c.pllFrequency, 245);
    EXPECT_EQ(c.snapWord2, 1);
    EXPECT_EQ(c.snapStartFlag, 1);
    ASSERT_EQ(static_cast<void*>(c.bitmapInfo), static_cast<const void*>(c.bitmapInfoArea));
    const win32::BITMAPINFOHEADER& h = c.bitmapInfo->bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 400);
    EXPECT_EQ(h.biHeight, 300);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
  }
  EXPECT_TRUE(messages.messages().empty());
}

TEST_F(ChannelTest, FrameBufferAndHeaderFollowTheFormat) {
  const std::pair<int, int> cases[] = {{1, 24}, {3, 15}, {4, 32}, {0, 16}};
  for (auto [format, bits] : cases) {
    SCOPED_TRACE(format);
    Open(1, Program(320, 240, format));
    EXPECT_EQ(channels->channel(0).frameBufferSize, 320 * 240 * 3);  // converted to B, G, R
    EXPECT_EQ(channels->channel(0).bitmapInfo->bmiHeader.biBitCount, bits);
  }
}

TEST_F(ChannelTest, InitCardProgramsEachChannelInOrder) {
  ChannelProgram p = Program(320, 240, 5);
  p.brightness = 300;  // only the low byte reaches the card
  p.contrast = 129;
  p.hue = 5;
  p.saturation = 7;
  p.videoSource = 2;
  p.sourceIndex = 3;
  p.crystalSelect = 1;
  Open(1, p);
  CGSimClearTrace();
  EXPECT_TRUE(channels->InitCard());
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                              "CGSetVideoStandard 1 0",
                              "CGSetVideoSource 1 2 3",
                              "CGSetVideoFormat 1 5",
                              "CGSetScanMode 1 0",
                              "CGAdjustVideo 1 1 44",
                              "CGAdjustVideo 1 2 129",
                              "CGAdjustVideo 1 3 5",
                              "CGAdjustVideo 1 4 7",
                              "CGSetPLLFrequency 1 245",
                              "CGSetInputWindow 1 0 0 768 576",
                              "CGSetOutputWindow 1 0 0 320 240",
                              "CGSelectCryOSC 1 1",
                          }));
}

TEST_F(ChannelTest, NoChannelInUseOpensAndProgramsNothing) {
  Open(0);
  EXPECT_TRUE(channels->InitCard());
  EXPECT_EQ(CGSimTrace(), std::string());
  EXPECT_TRUE(messages.messages().empty());
}

TEST_F(ChannelTest, ChannelCountIsLimitedToZeroToFourWithOneMessage) {
  const std::pair<int, int> cases[] = {{6, 4}, {-2, 0}};
  for (auto [asked, used] : cases) {
    SCOPED_TRACE(asked);
    messages.clear();
    CGSimReset(kMaxChannels);
    Open(asked);
    EXPECT_EQ(channels->channelCount(), used);
    EXPECT_EQ(TraceLinesStartingWith("BeginCGCard").size(), static_cast<size_t>(used));
    ASSERT_EQ(messages.withCaption(boundary::kCaptionSettings).size(), 1u);
    EXPECT_NE(messages.messages()[0].text.find(std::to_string(asked)), std::string::npos);
    channels->Close();
  }
}

TEST_F(ChannelTest, UnusableSettingsLeaveTheChannelWithoutBuffer) {
  const ChannelProgram cases[] = {Program(400, 300, 9), Program(400, 300, -1), Program(0, 300, 5),
                                  Program(400, -3, 5), Program(5000, 300, 5)};
  for (const ChannelProgram& p : cases) {
    SCOPED_TRACE(::testing::Message() << p.width << "x" << p.height << " format " << p.videoFormat);
    messages.clear();
    Open(1, p);
    EXPECT_EQ(channels->channel(0).frameBuffer, nullptr);
    EXPECT_EQ(channels->channel(0).frameBufferSize, 0);
    EXPECT_EQ(messages.withCaption(boundary::kCaptionSettings).size(), 1u);
  }
}

// The first open of a fresh object names the channel the settings belong
// to, numbered from 1 as in every message, with its card and the device the
// card SDK gives (none for a card that is not there).
TEST_F(ChannelTest, SettingsBoxesNameTheirChannelCardAndDeviceOnTheFirstOpen) {
  const struct {
    int cards;  // simulated cards present
    ChannelProgram program;
    int channel;  // from 1, the one with the bad program; the others are good
    const char* said;
  } kCases[] = {
      {4, Program(400, 300, 9), 3,
       "Channel 3 (card 3, simulated card 3): video format 9 is not one of 0 to 6; the channel "
       "captures no pictures."},
      {4, Program(400, 0, 5), 4,
       "Channel 4 (card 4, simulated card 4): picture size 400 x 0 is outside 1 to 4096 pixels a "
       "side; the channel captures no pictures."},
      {1, Program(5000, 300, 5), 2,
       "Channel 2 (card 2): picture size 5000 x 300 is outside 1 to 4096 pixels a side; the "
       "channel captures no pictures."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.said);
    CGSimReset(c.cards);
    channels = std::make_unique<CardChannels>(kPolicy);
    messages.clear();
    std::vector<ChannelProgram> programs(static_cast<size_t>(c.channel), Program(400, 300, 5));
    programs.back() = c.program;
    channels->SetDispDesc(programs.data(), c.channel);
    const std::vector<testing::Message> boxes = messages.withCaption(boundary::kCaptionSettings);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.said);
    // The same channel and card as data, for a host that routes by them.
    EXPECT_EQ(boxes[0].channel, c.channel - 1);
    EXPECT_EQ(boxes[0].card, c.channel);
  }
}

TEST_F(ChannelTest, FailedOpenIsReportedInABoxPerCard) {
  CGSimFailCall("BeginCGCard", CG_ERR_NO_CARD, 2);
  Open(2);
  std::vector<testing::Message> boxes = messages.withCaption(boundary::kCaptionError);
  ASSERT_EQ(boxes.size(), 2u);
  // Each box says which channel and card failed beside its text, also
  // generation 1's, whose text is the SDK's alone.
  EXPECT_EQ(boxes[1].channel, 1);
  EXPECT_EQ(boxes[1].card, 2);
  if (kGeneration == 1) {
    EXPECT_EQ(boxes[0].text, CGGetErrorString(CG_ERR_NO_CARD));
    EXPECT_EQ(boxes[0].channel, 0);
    EXPECT_EQ(boxes[0].card, 1);
  } else {
    EXPECT_EQ(boxes[1].text.rfind("Channel 2 (card 2, simulated card 2) could not be opened: ", 0),
              0u)
        << boxes[1].text;
    EXPECT_NE(boxes[1].text.find(CGGetErrorString(CG_ERR_NO_CARD)), std::string::npos);
  }
  // The channel is filled as if the card had opened.
  EXPECT_NE(channels->channel(1).frameBuffer, nullptr);
  EXPECT_EQ(channels->channel(1).outputWindow.right, 400);
}

TEST_F(ChannelTest, ReopeningClosesTheEarlierCardsFirst) {
  Open(2);
  uint8_t* first = channels->channel(0).frameBuffer.get();
  first[7] = 42;
  CGSimClearTrace();
  Open(2);
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"EndCGCard 1", "EndCGCard 2", "BeginCGCard 1",
                                                    "BeginCGCard 2"}));
  // Same size: the buffer stays (a picture header may point into it), cleared.
  EXPECT_EQ(channels->channel(0).frameBuffer.get(), first);
  EXPECT_EQ(first[7], 0);
  EXPECT_EQ(channels->retiredBufferCount(), 0u);

  Open(2, Program(200, 100, 5));
  EXPECT_EQ(channels->channel(0).frameBufferSize, 200 * 100);
  // Generation 1 keeps replaced buffers until the end; generation 2 frees them.
  EXPECT_EQ(channels->retiredBufferCount(), kGeneration == 1 ? 2u : 0u);

  // Switching back and forth reuses the kept buffers instead of growing.
  for (int round = 0; round < 3; ++round) {
    Open(2);
    Open(2, Program(200, 100, 5));
  }
  EXPECT_EQ(channels->retiredBufferCount(), kGeneration == 1 ? 2u : 0u);
  if (kGeneration == 1) {
    Open(2);
    EXPECT_TRUE(channels->channel(0).frameBuffer.get() == first ||
                channels->channel(1).frameBuffer.get() == first);
  }
}

TEST_F(ChannelTest, CloseEndsExactlyTheChannelsInUse) {
  Open(3);
  CGSimClearTrace();
  channels.reset();
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"EndCGCard 1", "EndCGCard 2", "EndCGCard 3"}));
}

}  // namespace
}  // namespace vessaro
