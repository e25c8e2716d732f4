// SPDX-License-Identifier: LGPL-2.1-or-later
// Snapping: Capture, the static-memory layout and the per-frame callback, on
// the simulator's own snap threads.
#include <atomic>
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>

#include "ChannelFixture.h"
#include "ChannelLimits.h"
#include "MessageBox.h"

namespace vessaro {
namespace {

using testing::TraceIndexOf;
using testing::TraceLinesStartingWith;

// One row of the parameterised layout test: the program's size and format, the expected snap
// offset of the second channel, and the bit count the headers must carry after conversion.
struct LayoutCase {
  int width;
  int height;
  int format;
  int secondOffset;
  int bitCount;
};

class SnapLayoutTest : public ChannelTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SnapLayoutTest, AreasFollowEachOtherAndHeadersGetTheConvertedBitCount) {
  const LayoutCase& c = GetParam();
  // Both channels share one program, so channel 1's area starts one area stride after channel 0's;
  // for 400 x 300 at format 5 that stride is 450,000 bytes, not the 120,000-byte frame.
  Open(2, Program(c.width, c.height, c.format));
  channels->InitCard();
  EXPECT_EQ(channels->Capture(), CardCapturing);
  EXPECT_EQ(channels->status(), CardCapturing);
  EXPECT_EQ(channels->channel(0).snapOffset, 0);
  EXPECT_EQ(channels->channel(1).snapOffset, c.secondOffset);
  // The start of card 2 must be traced with that same offset, so the recorded snapOffset is the
  // one actually passed to the card.
  EXPECT_GE(TraceIndexOf("CGStartSnapEx 2 " + std::to_string(c.secondOffset) + " 1 2"), 0);
  // Formats 0, 1 and 2 all convert to 24-bit BGR headers; only the 8-bit format 5 keeps 8.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(channels->channel(i).bitmapInfo->bmiHeader.biBitCount, c.bitCount);
  EXPECT_EQ(channels->Capture(), CardStopped);
}

INSTANTIATE_TEST_SUITE_P(Formats, SnapLayoutTest,
                         ::testing::Values(LayoutCase{400, 300, 5, 450000, 8},
                                           LayoutCase{768, 576, 1, 3428352, 24},
                                           LayoutCase{400, 300, 0, 690000, 24},
                                           LayoutCase{400, 300, 2, 690000, 24}));

// Capture flips between capturing and stopped, and a stop closes the snap registration of each
// channel in card order.
TEST_F(ChannelTest, CaptureTogglesAndStopsEveryChannel) {
  Open(2);
  EXPECT_EQ(channels->Capture(), CardCapturing);
  CGSimClearTrace();
  EXPECT_EQ(channels->Capture(), CardStopped);
  EXPECT_EQ(TraceLinesStartingWith("CGCloseSnapEx"),
            (std::vector<std::string>{"CGCloseSnapEx 1", "CGCloseSnapEx 2"}));
}

TEST_F(ChannelTest, CaptureWithoutChannelsStillToggles) {
  Open(0);
  EXPECT_EQ(channels->Capture(), CardCapturing);
  EXPECT_EQ(channels->Capture(), CardStopped);
}

// Card 1's start fails, so its area is not taken: card 2 snaps at offset 0, while channel 0's
// header still gets its converted bit count.
TEST_F(ChannelTest, FailedStartGivesItsAreaToTheNextChannel) {
  Open(2);
  CGSimFailCall("CGStartSnapEx", CG_ERR_STATIC_MEMORY, 1);
  EXPECT_EQ(channels->Capture(), CardCapturing);
  EXPECT_EQ(channels->channel(1).snapOffset, 0);
  EXPECT_EQ(channels->channel(0).bitmapInfo->bmiHeader.biBitCount, 8);
  std::vector<testing::Message> boxes = messages.withCaption(boundary::kCaptionError);
  ASSERT_EQ(boxes.size(), 1u);
  // Generation 1 shows only the card library's error string; generation 2 prefixes which channel
  // and card did not start.
  if (kGeneration == 1) {
    EXPECT_EQ(boxes[0].text, CGGetErrorString(CG_ERR_STATIC_MEMORY));
  } else {
    EXPECT_EQ(boxes[0].text.rfind("Channel 1 (card 1, simulated card 1) did not start: ", 0), 0u)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(CGGetErrorString(CG_ERR_STATIC_MEMORY)), std::string::npos);
  }
}

// When no card in use starts, nothing snaps: the status stays stopped, the
// snap registrations are closed again, and the next Capture tries anew.
TEST_F(ChannelTest, CaptureThatStartsNoCardStaysStopped) {
  // Both starts are made to fail, so no card snaps and the status must stay stopped.
  Open(2);
  channels->InitCard();
  CGSimFailCall("CGStartSnapEx", CG_ERR_STATIC_MEMORY, 2);
  CGSimClearTrace();
  EXPECT_EQ(channels->Capture(), CardStopped);
  EXPECT_EQ(channels->status(), CardStopped);
  EXPECT_EQ(TraceLinesStartingWith("CGCloseSnapEx"),
            (std::vector<std::string>{"CGCloseSnapEx 1", "CGCloseSnapEx 2"}));
  EXPECT_EQ(messages.withCaption(boundary::kCaptionError).size(), 2u);

  // Failing again: generation 1 shows every failure, generation 2 has told
  // each card once since it was opened.
  CGSimFailCall("CGStartSnapEx", CG_ERR_STATIC_MEMORY, 2);
  EXPECT_EQ(channels->Capture(), CardStopped);
  EXPECT_EQ(messages.withCaption(boundary::kCaptionError).size(), kGeneration == 1 ? 4u : 2u);

  // With no failure queued the same channels start normally and deliver a frame.
  EXPECT_EQ(channels->Capture(), CardCapturing);
  EXPECT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_EQ(channels->Capture(), CardStopped);
}

TEST_F(ChannelTest, ChannelsWithoutBufferStartNothingAndStayStopped) {
  // A width of 0 leaves the channels without a buffer, so Capture starts no card at all.
  Open(2, Program(0, 300, 5));
  messages.clear();
  CGSimClearTrace();
  EXPECT_EQ(channels->Capture(), CardStopped);
  EXPECT_TRUE(TraceLinesStartingWith("CGStartSnapEx").empty());
  EXPECT_TRUE(messages.withCaption(boundary::kCaptionError).empty());  // the settings box told it
}

// Card 1 fails to open and so has no handle; card 2 still starts, which is enough for capturing.
TEST_F(ChannelTest, CardThatFailsToOpenAndStartIsToldOnceInGenerationTwo) {
  CGSimFailCall("BeginCGCard", CG_ERR_NO_CARD, 1);
  Open(2);
  channels->InitCard();
  // Card 1 has no handle: its start fails, card 2 starts.
  EXPECT_EQ(channels->Capture(), CardCapturing);
  std::vector<testing::Message> boxes = messages.withCaption(boundary::kCaptionError);
  // Generation 1 shows one box for the failed open and one for the failed start; generation 2
  // folds them into one box about the open.
  if (kGeneration == 1) {
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, CGGetErrorString(CG_ERR_NO_CARD));
  } else {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Channel 1 (card 1, simulated card 1) could not be opened: ", 0),
              0u)
        << boxes[0].text;
  }
  channels->Capture();
  // Opened again, a card that fails is told again.
  CGSimFailCall("BeginCGCard", CG_ERR_NO_CARD, 1);
  // Reopening resets generation 2's per-card memory, so the repeated open failure adds one box in
  // either generation.
  Open(2);
  EXPECT_EQ(messages.withCaption(boundary::kCaptionError).size(), kGeneration == 1 ? 3u : 2u);
}

// Byte i is (i * 7 + seed) & 0xff, e.g. seed 3 gives 3, 10, 17 for i = 0, 1, 2; different seeds
// give different frames, so a memcmp shows which frame landed in the buffer.
std::vector<uint8_t> Ramp(size_t size, int seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed) & 0xff);
  return bytes;
}

// Two frames are delivered from the same pattern, so after both the buffer must still match it
// byte for byte.
TEST_F(ChannelTest, CapturedFramesAreConvertedIntoTheFrameBuffer) {
  Open(1);
  channels->InitCard();
  std::vector<uint8_t> frame = Ramp(400 * 300, 3);
  CGSimSetFrame(1, frame.data(), frame.size());
  channels->Capture();
  CGSimClearTrace();
  ASSERT_EQ(CGSimDeliverFrames(1, 2), 2);
  const CardChannel& c = channels->channel(0);
  EXPECT_EQ(std::memcmp(c.frameBuffer.get(), frame.data(), frame.size()), 0);
  // Slot 0, then slot 1 one frame further on.
  EXPECT_EQ(
      TraceLinesStartingWith("CGStaticMemLock"),
      (std::vector<std::string>{"CGStaticMemLock 0 120000", "CGStaticMemLock 120000 120000"}));
  EXPECT_EQ(TraceLinesStartingWith("CGDataTransform").size(), 2u);
  EXPECT_EQ(TraceLinesStartingWith("CGDataTransform")[0], "CGDataTransform 400 300 8 1");
  EXPECT_EQ(TraceLinesStartingWith("CGStaticMemUnlock").size(), 2u);
  EXPECT_EQ(c.frameReady.load(), 1);
}

// Format 1 is 24-bit; the simulated bytes arrive unchanged, 64 x 48 x 3 of them, which is the BGR
// layout the buffer holds.
TEST_F(ChannelTest, TwentyFourBitFramesArriveAsBgr) {
  Open(2, Program(64, 48, 1));
  channels->InitCard();
  std::vector<uint8_t> frame = Ramp(64 * 48 * 3, 11);
  CGSimSetFrame(2, frame.data(), frame.size());
  channels->Capture();
  ASSERT_EQ(CGSimDeliverFrames(2, 1), 1);
  EXPECT_EQ(std::memcmp(channels->channel(1).frameBuffer.get(), frame.data(), frame.size()), 0);
  EXPECT_EQ(TraceLinesStartingWith("CGDataTransform")[0], "CGDataTransform 64 48 24 1");
}

// A failed lock must skip both the conversion and the unlock, so the buffer still holds the first
// frame and frameReady stays set.
TEST_F(ChannelTest, FailedLockKeepsThePreviousFrame) {
  Open(1);
  channels->InitCard();
  std::vector<uint8_t> first = Ramp(400 * 300, 1);
  CGSimSetFrame(1, first.data(), first.size());
  channels->Capture();
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  std::vector<uint8_t> second = Ramp(400 * 300, 2);
  CGSimSetFrame(1, second.data(), second.size());
  CGSimFailCall("CGStaticMemLock", CG_ERR_MEMORY_RANGE, 1);
  CGSimClearTrace();
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_EQ(std::memcmp(channels->channel(0).frameBuffer.get(), first.data(), first.size()), 0);
  EXPECT_TRUE(TraceLinesStartingWith("CGDataTransform").empty());
  EXPECT_TRUE(TraceLinesStartingWith("CGStaticMemUnlock").empty());
  EXPECT_EQ(channels->channel(0).frameReady.load(), 1);
}

// Channel 0 is refused, so only card 2 starts, and at offset 0 since nothing lies before it.
TEST_F(ChannelTest, ChannelWithoutBufferIsNeverStarted) {
  // Channel 0's settings are refused; it must neither snap into channel 1's
  // area nor have frames converted.
  const ChannelProgram programs[] = {Program(0, 300, 5), Program(400, 300, 5)};
  channels->SetDispDesc(programs, 2);
  channels->InitCard();
  CGSimClearTrace();
  EXPECT_EQ(channels->Capture(), CardCapturing);
  EXPECT_EQ(TraceLinesStartingWith("CGStartSnapEx"),
            (std::vector<std::string>{"CGStartSnapEx 2 0 1 2"}));
  // Card 1 never started, so the simulator delivers none of its frames; card 2's single frame
  // locks slot 0.
  EXPECT_EQ(CGSimDeliverFrames(1, 2), 0);
  EXPECT_EQ(CGSimDeliverFrames(2, 1), 1);
  EXPECT_EQ(TraceLinesStartingWith("CGStaticMemLock"),
            (std::vector<std::string>{"CGStaticMemLock 0 120000"}));
}

// Resetting the channels must close card 2's snap registration before card 1 is ended, so no snap
// thread runs against a closed card.
TEST_F(ChannelTest, DestructionStopsSnappingBeforeClosingTheCards) {
  Open(2);
  channels->InitCard();
  channels->Capture();
  CGSimDeliverFrames(1, 1);
  CGSimClearTrace();
  channels.reset();
  int closeSnap = TraceIndexOf("CGCloseSnapEx 2");
  int endCard = TraceIndexOf("EndCGCard 1");
  ASSERT_GE(closeSnap, 0);
  ASSERT_GE(endCard, 0);
  EXPECT_LT(closeSnap, endCard);
}

// Four free-running cards while the host thread reads every frame buffer
// under its lock: run under ThreadSanitizer, this proves the callback and the
// reader never touch a buffer at the same time.
TEST_F(ChannelTest, FreeRunningCardsAndAReaderShareTheBuffersSafely) {
  Open(4, Program(160, 120, 5));
  channels->InitCard();
  CGSimSetTraceEnabled(0);
  CGSimSetFrameRate(400);
  channels->Capture();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  uint64_t sum = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < kMaxChannels; ++i) {
      // The lock is held while the whole 160 x 120 buffer is summed, which is the access
      // ThreadSanitizer checks against the callback.
      auto lock = channels->LockFrame(i);
      const CardChannel& c = channels->channel(i);
      sum = std::accumulate(c.frameBuffer.get(), c.frameBuffer.get() + 160 * 120, sum);
    }
  }
  channels->Capture();
  CGSimSetFrameRate(0);
  // Every card must have captured frames, and a non-zero sum shows real frame data was read rather
  // than empty buffers.
  for (int card = 1; card <= kMaxChannels; ++card) EXPECT_GT(CGSimFramesCaptured(card), 0) << card;
  EXPECT_GT(sum, 0u);
}

}  // namespace
}  // namespace vessaro
