// SPDX-License-Identifier: LGPL-2.1-or-later
// The figures of each channel's frames: numbers, arrival times, converted and
// lost counters, and the frame a picture call noted under its copy's lock.
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "ChannelFixture.h"
#include "ChannelLimits.h"

namespace vessaro {
namespace {

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

VessaroFrameInfo Info(const CardChannels& channels, int index) {
  VessaroFrameInfo info{-9, -9, -9, -9};
  EXPECT_EQ(channels.GetFrameInfo(index, &info), 1) << "channel " << index;
  return info;
}

VessaroFrameInfo PictureInfo(const CardChannels& channels, int index) {
  VessaroFrameInfo info{-9, -9, -9, -9};
  EXPECT_EQ(channels.GetPictureFrameInfo(index, &info), 1) << "channel " << index;
  return info;
}

/// Frame number, converted and lost of a record, for comparing at once.
std::array<int64_t, 3> Counts(const VessaroFrameInfo& info) {
  return {info.frameNumber, info.framesConverted, info.framesLost};
}
using Counted = std::array<int64_t, 3>;

class FrameInfoTest : public ChannelTest {
 protected:
  /// Two channels of 400 x 300 grey, programmed and snapping, frames on request.
  void StartTwo() {
    Open(2);
    channels->InitCard();
    ASSERT_EQ(channels->Capture(), CardCapturing);
  }
};

TEST_F(FrameInfoTest, OnlyChannelsInUseAnswerAndUntilAFrameThereIsNone) {
  Open(2);
  const VessaroFrameInfo untouched{-9, -9, -9, -9};
  for (int index : {-1, 2, 3, 4}) {
    VessaroFrameInfo info = untouched;
    EXPECT_EQ(channels->GetFrameInfo(index, &info), 0) << index;
    EXPECT_EQ(channels->GetPictureFrameInfo(index, &info), 0) << index;
    EXPECT_EQ(info.frameNumber, -9);
  }
  EXPECT_EQ(channels->GetFrameInfo(0, nullptr), 0);
  EXPECT_EQ(channels->GetPictureFrameInfo(0, nullptr), 0);
  for (int index : {0, 1}) {
    const VessaroFrameInfo info = Info(*channels, index);
    EXPECT_EQ(Counts(info), (Counted{-1, 0, 0}));
    EXPECT_EQ(info.captureTimeNs, 0);
    EXPECT_EQ(Counts(PictureInfo(*channels, index)), (Counted{-1, 0, 0}));
  }
}

TEST_F(FrameInfoTest, FramesOnRequestGiveExactNumbersCountsAndTimes) {
  StartTwo();
  const int64_t before = NowNs();
  ASSERT_EQ(CGSimDeliverFrames(1, 3), 3);
  ASSERT_EQ(CGSimDeliverFrames(2, 1), 1);
  const int64_t after = NowNs();
  const VessaroFrameInfo first = Info(*channels, 0);
  EXPECT_EQ(Counts(first), (Counted{3, 3, 0}));
  EXPECT_EQ(Counts(Info(*channels, 1)), (Counted{1, 1, 0}));
  EXPECT_GE(first.captureTimeNs, before);
  EXPECT_LE(first.captureTimeNs, after);
  EXPECT_LE(first.captureTimeNs, Info(*channels, 1).captureTimeNs);  // card 2's frame came later
}

TEST_F(FrameInfoTest, FailedLockAndSkippedNumbersCountAsLost) {
  StartTwo();
  ASSERT_EQ(CGSimDeliverFrames(1, 2), 2);
  const int64_t kept = Info(*channels, 0).captureTimeNs;
  CGSimFailCall("CGStaticMemLock", CG_ERR_MEMORY_RANGE, 1);
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  // The buffer keeps frame 2: its number and time stay.
  VessaroFrameInfo info = Info(*channels, 0);
  EXPECT_EQ(Counts(info), (Counted{2, 2, 1}));
  EXPECT_EQ(info.captureTimeNs, kept);

  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_EQ(Counts(Info(*channels, 0)), (Counted{4, 3, 1}));

  // The card skips numbers 5 to 7 (dropped frames): the next frame it hands
  // over is number 8, into slot 0, which holds a captured frame.
  CardChannel& channel = channels->channel(0);
  tagSANP_INFO skipped{channel.cardHandle, 8, 0, &channel, nullptr};
  CardChannels::SnapThreadCallbackEx(&skipped);
  EXPECT_EQ(Counts(Info(*channels, 0)), (Counted{8, 4, 4}));
  // The other channel counts on its own.
  EXPECT_EQ(Counts(Info(*channels, 1)), (Counted{-1, 0, 0}));
}

TEST_F(FrameInfoTest, RestartCountsAfreshAndReopeningForgetsTheFrame) {
  StartTwo();
  ASSERT_EQ(CGSimDeliverFrames(1, 5), 5);
  ASSERT_EQ(channels->Capture(), CardStopped);
  // Stopped: the figures of the run stay readable.
  EXPECT_EQ(Counts(Info(*channels, 0)), (Counted{5, 5, 0}));

  ASSERT_EQ(channels->Capture(), CardCapturing);
  // The buffer still holds frame 5 of the earlier run; the counters start at 0.
  EXPECT_EQ(Counts(Info(*channels, 0)), (Counted{5, 0, 0}));
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  // The card numbers from 1 again: no gap, nothing lost.
  EXPECT_EQ(Counts(Info(*channels, 0)), (Counted{1, 1, 0}));

  channels->Capture();
  Open(2);  // the buffers are cleared: no frame any more
  EXPECT_EQ(Counts(Info(*channels, 0)), (Counted{-1, 0, 0}));
  EXPECT_EQ(Info(*channels, 0).captureTimeNs, 0);
}

TEST_F(FrameInfoTest, PictureNotesTheFrameItLockedAndKeepsItUntilTheNextPicture) {
  StartTwo();
  ASSERT_EQ(CGSimDeliverFrames(1, 2), 2);
  channels->ForgetPictureFrames();
  { auto lock = channels->LockFrameForPicture(0); }
  const VessaroFrameInfo taken = PictureInfo(*channels, 0);
  EXPECT_EQ(Counts(taken), (Counted{2, 2, 0}));
  EXPECT_EQ(taken.captureTimeNs, Info(*channels, 0).captureTimeNs);
  EXPECT_EQ(Counts(PictureInfo(*channels, 1)), (Counted{-1, 0, 0}));  // not copied

  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_EQ(Info(*channels, 0).frameNumber, 3);
  EXPECT_EQ(PictureInfo(*channels, 0).frameNumber, 2);

  channels->ForgetPictureFrames();  // a picture call that copies nothing of channel 0
  EXPECT_EQ(Counts(PictureInfo(*channels, 0)), (Counted{-1, 0, 0}));
}

// Four free-running cards while the host's thread asks for the figures and
// takes pictures' locks: under ThreadSanitizer this shows the figures are
// shared safely; the numbers only grow and the counters add up. It runs
// until every card converted a few frames (a slow build gets more time), and
// leaves the locks free for a moment between rounds as a host does.
TEST_F(FrameInfoTest, FreeRunningCardsAndAHostReadingTheFiguresShareThemSafely) {
  Open(4, Program(160, 120, 5));
  channels->InitCard();
  CGSimSetTraceEnabled(0);
  CGSimSetFrameRate(400);
  channels->Capture();
  std::array<int64_t, kMaxChannels> lastNumber{-1, -1, -1, -1};
  const auto start = std::chrono::steady_clock::now();
  auto enough = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > std::chrono::seconds(30)) return true;
    if (elapsed < std::chrono::milliseconds(300)) return false;
    for (int i = 0; i < kMaxChannels; ++i) {
      if (Info(*channels, i).framesConverted < 5) return false;
    }
    return true;
  };
  while (!enough()) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    channels->ForgetPictureFrames();
    for (int i = 0; i < kMaxChannels; ++i) {
      const VessaroFrameInfo now = Info(*channels, i);
      EXPECT_GE(now.frameNumber, lastNumber[i]);
      lastNumber[i] = now.frameNumber;
      // Every number handed over so far is either converted or lost.
      if (now.frameNumber > 0) {
        EXPECT_GE(now.framesConverted + now.framesLost, now.frameNumber);
      }
      { auto lock = channels->LockFrameForPicture(i); }
      EXPECT_GE(PictureInfo(*channels, i).frameNumber, now.frameNumber);
    }
  }
  channels->Capture();
  CGSimSetFrameRate(0);
  for (int i = 0; i < kMaxChannels; ++i) {
    const VessaroFrameInfo last = Info(*channels, i);
    EXPECT_GE(last.framesConverted, 5) << i;
    EXPECT_EQ(last.framesConverted + last.framesLost, CGSimFramesCaptured(i + 1)) << i;
  }
}

}  // namespace
}  // namespace vessaro
