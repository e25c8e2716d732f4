// SPDX-License-Identifier: LGPL-2.1-or-later
// Each channel's health (GetChannelStatus): every state the simulator can
// show, the code of the failure, the device, and the frame rate measured
// from capture times.
#include <cstring>

#include "CardSdk.h"
#include "ChannelFixture.h"
#include "FrameFigures.h"
#include "MessageBox.h"

namespace vessaro {
namespace {

VessaroChannelStatus StatusOf(const CardChannels& channels, int index) {
  VessaroChannelStatus status{};
  status.state = -1;
  EXPECT_EQ(channels.GetChannelStatus(index, &status), 1) << "channel " << index;
  return status;
}

class ChannelStatusTest : public ChannelTest {
 protected:
  void StartTwo() {
    Open(2);
    channels->InitCard();
    ASSERT_EQ(channels->Capture(), CardCapturing);
  }
};

TEST_F(ChannelStatusTest, UnusedStoppedRunningAndNoSignal) {
  VessaroChannelStatus status{};
  for (int index : {-1, 4}) EXPECT_EQ(channels->GetChannelStatus(index, &status), 0);
  EXPECT_EQ(channels->GetChannelStatus(0, nullptr), 0);
  EXPECT_EQ(StatusOf(*channels, 0).state, VESSARO_CHANNEL_UNUSED);

  Open(2);
  channels->InitCard();
  for (int i : {0, 1}) {
    const VessaroChannelStatus s = StatusOf(*channels, i);
    EXPECT_EQ(s.state, VESSARO_CHANNEL_STOPPED);
    EXPECT_EQ(s.lastError, 0);
    EXPECT_EQ(s.framesPerSecond, 0.0);
    EXPECT_STREQ(s.device, i == 0 ? "simulated card 1" : "simulated card 2");
  }
  EXPECT_EQ(StatusOf(*channels, 2).state, VESSARO_CHANNEL_UNUSED);
  EXPECT_STREQ(StatusOf(*channels, 2).device, "");

  ASSERT_EQ(channels->Capture(), CardCapturing);
  EXPECT_EQ(StatusOf(*channels, 0).state, VESSARO_CHANNEL_RUNNING);
  CGSimSetSignal(2, 0);
  EXPECT_EQ(StatusOf(*channels, 1).state, VESSARO_CHANNEL_NO_SIGNAL);
  // Without a signal the card goes on delivering frames, black ones.
  std::memset(channels->channel(1).frameBuffer.get(), 0x55,
              static_cast<size_t>(channels->channel(1).frameBufferSize));
  ASSERT_EQ(CGSimDeliverFrames(2, 1), 1);
  const CardChannel& c = channels->channel(1);
  for (int64_t i = 0; i < c.frameBufferSize; ++i) ASSERT_EQ(c.frameBuffer[i], 0) << i;
  CGSimSetSignal(2, 1);
  EXPECT_EQ(StatusOf(*channels, 1).state, VESSARO_CHANNEL_RUNNING);

  ASSERT_EQ(channels->Capture(), CardStopped);
  EXPECT_EQ(StatusOf(*channels, 0).state, VESSARO_CHANNEL_STOPPED);
  channels->Close();
  EXPECT_EQ(StatusOf(*channels, 0).state, VESSARO_CHANNEL_UNUSED);
  EXPECT_TRUE(messages.messages().empty());
}

// Opening, programming or starting refused: FAILED with the SDK's code, kept
// (the first failure is the cause) until the channel is opened again.
TEST_F(ChannelStatusTest, FailedOpeningProgrammingOrStartingTellsTheCode) {
  struct Case {
    const char* call;
    int code;
  };
  const Case cases[] = {{"BeginCGCard", CG_ERR_CARD_BUSY},
                        {"CGSetOutputWindow", CG_ERR_INVALID_ARGUMENT},
                        {"CGStartSnapEx", CG_ERR_STATIC_MEMORY},
                        {"CGStartSnapEx", CG_ERR_DEVICE_GONE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    CGSimReset(kMaxChannels);
    CGSimFailCall(c.call, c.code, 1);
    Open(2);
    channels->InitCard();
    channels->Capture();
    const VessaroChannelStatus failed = StatusOf(*channels, 0);
    EXPECT_EQ(failed.state,
              c.code == CG_ERR_DEVICE_GONE ? VESSARO_CHANNEL_GONE : VESSARO_CHANNEL_FAILED);
    EXPECT_EQ(failed.lastError, c.code);
    EXPECT_EQ(StatusOf(*channels, 1).state, VESSARO_CHANNEL_RUNNING);
    channels->Capture();
    EXPECT_EQ(StatusOf(*channels, 0).state, failed.state) << "a stop keeps it";
    Open(2);
    EXPECT_EQ(StatusOf(*channels, 0).state, VESSARO_CHANNEL_STOPPED) << "reopened";
    EXPECT_EQ(StatusOf(*channels, 0).lastError, 0);
  }
}

// A card that goes away while snapping: GONE, its waits end, one message
// naming the channel, the card and the device; the other channel snaps on.
TEST_F(ChannelStatusTest, ACardThatGoesAwayIsGoneAndToldOnce) {
  StartTwo();
  ASSERT_EQ(CGSimDeliverFrames(2, 1), 1);
  CGSimRemoveCard(2);
  // The end of the snap comes on the card's snap thread; a wait sees it.
  VessaroFrameInfo info{};
  EXPECT_EQ(channels->WaitFrameInfo(1, 1, 30000, &info), 0);
  const VessaroChannelStatus gone = StatusOf(*channels, 1);
  EXPECT_EQ(gone.state, VESSARO_CHANNEL_GONE);
  EXPECT_EQ(gone.lastError, CG_ERR_DEVICE_GONE);
  EXPECT_EQ(gone.framesPerSecond, 0.0);
  EXPECT_EQ(StatusOf(*channels, 0).state, VESSARO_CHANNEL_RUNNING);
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  // The stop waits for the end-of-snap callback, and so for its message.
  EXPECT_EQ(channels->Capture(), CardStopped);
  EXPECT_EQ(StatusOf(*channels, 1).state, VESSARO_CHANNEL_GONE);

  const auto boxes = messages.withCaption(boundary::kCaptionError);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Channel 2 (card 2, simulated card 2)"), std::string::npos)
      << boxes[0].text;
  EXPECT_NE(boxes[0].text.find(SdkErrorText(CG_ERR_DEVICE_GONE)), std::string::npos);
  EXPECT_NE(boxes[0].text.find("UpdateSetting"), std::string::npos);

  // Opened again: the card stays away until the simulator is reset, and its
  // channel says so.
  messages.clear();
  Open(2);
  EXPECT_EQ(StatusOf(*channels, 1).state, VESSARO_CHANNEL_FAILED);
  EXPECT_EQ(StatusOf(*channels, 1).lastError, CG_ERR_DEVICE_GONE);
  EXPECT_EQ(messages.withCaption(boundary::kCaptionError).size(), 1u) << "the failed open";
}

// A card that mends a fault by itself and snaps on (CG_SNAP_NOTICE): one
// "Warning" per notice, naming the channel, its card and device, and the
// SDK's words; the channel runs on. Slots the layer does not know are ignored.
TEST_F(ChannelStatusTest, ANoticeOfTheCardIsOneWarningAndTheChannelRunsOn) {
  StartTwo();
  ASSERT_EQ(CGSimDeliverFrames(2, 1), 1);
  struct Case {
    int slot;
    const char* text;
    const char* box;  // null: none
  };
  const std::string advice =
      ". The card snaps on; if this comes often, check the card, its cable and its driver.";
  const std::string sdkText = SdkErrorText(CG_ERR_DEVICE);
  const Case cases[] = {
      {CG_SNAP_NOTICE, "streaming failed (Input/output error); restarting it (1 of 3)",
       "Channel 2 (card 2, simulated card 2): streaming failed (Input/output error); restarting "
       "it (1 of 3)"},
      {CG_SNAP_NOTICE, nullptr, nullptr},  // no words of its own: the code's text
      {-3, "an event of a newer SDK", nullptr},
  };
  CardChannel& channel = channels->channel(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    messages.clear();
    tagSANP_INFO info{channel.cardHandle, CG_ERR_DEVICE, c.slot, &channel, c.text};
    EXPECT_EQ(CardChannels::SnapThreadCallbackEx(&info), 1);
    const auto boxes = messages.messages();
    if (c.slot != CG_SNAP_NOTICE) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "Warning");
      const std::string expected =
          c.box ? c.box + advice
                : "Channel 2 (card 2, simulated card 2): " + sdkText.substr(0, sdkText.size() - 1) +
                      advice;
      EXPECT_EQ(boxes[0].text, expected);
    }
    EXPECT_EQ(StatusOf(*channels, 1).state, VESSARO_CHANNEL_RUNNING);
    VessaroFrameInfo frame{};
    ASSERT_EQ(channels->GetFrameInfo(1, &frame), 1);
    EXPECT_EQ(frame.frameNumber, 1) << "no frame counted";
  }
  ASSERT_EQ(CGSimDeliverFrames(2, 1), 1);
  VessaroFrameInfo after{};
  channels->GetFrameInfo(1, &after);
  EXPECT_EQ(after.framesConverted, 2) << "frames follow";
}

// The rate from capture times, without a clock of the test's own: frames
// published with chosen times, the status asked at a chosen moment.
TEST(FrameRateTest, MeasuredOverAboutTheLastSecond) {
  constexpr int64_t kMs = 1000000;
  struct Case {
    const char* name;
    int frames;
    int64_t intervalNs;
    int64_t askedAfterLastNs;
    double rate;
  };
  const Case cases[] = {
      {"25 a second", 60, 40 * kMs, 10 * kMs, 25.0},
      {"one a second: the frame before the window counts", 5, 1000 * kMs, 500 * kMs, 1.0},
      {"more frames than samples", 400, 2 * kMs, 0, 500.0},
      {"frames stopped", 60, 40 * kMs, 1100 * kMs, 0.0},
      {"a single frame", 1, 40 * kMs, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameFigures figures;
    figures.Opened(1, 0, "card");
    figures.SnapStarting();
    int64_t t = 5000 * kMs;
    for (int i = 1; i <= c.frames; ++i) {
      t += c.intervalNs;
      figures.Publish({i, t, i, 0}, /*converted=*/true);
    }
    HCG handle = 0;
    EXPECT_NEAR(figures.Status(t + c.askedAfterLastNs, &handle).framesPerSecond, c.rate, 1e-6);
  }
}

}  // namespace
}  // namespace vessaro
