// SPDX-License-Identifier: LGPL-2.1-or-later
// Waiting for a frame (WaitFrameInfo): woken by the snap callback, by every
// end of snapping, by the waiter's own cancel token, and safe against the
// channels going away under a waiter.
// Run under ThreadSanitizer and AddressSanitizer, these show the waits share
// the figures safely and never touch freed memory.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "ChannelFixture.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;

/// A wait on another thread, as a host's consumer thread runs it.
struct Waiter {
  std::future<std::pair<int, VessaroFrameInfo>> result;

  Waiter(const CardChannels& channels, int index, int64_t after, int timeoutMs,
         VessaroWaitCancel* cancel = nullptr) {
    result = std::async(std::launch::async, [&channels, index, after, timeoutMs, cancel] {
      VessaroFrameInfo info{-9, -9, -9, -9};
      const int woke = channels.WaitFrameInfo(index, after, timeoutMs, &info, cancel);
      return std::make_pair(woke, info);
    });
  }
  /// True once the waiter returned; a generous bound that only a hang exceeds.
  bool Returned() { return result.wait_for(30s) == std::future_status::ready; }
  /// Not returned yet after a moment: it really waits.
  bool StillWaiting() { return result.wait_for(50ms) == std::future_status::timeout; }
};

class FrameWaitTest : public ChannelTest {
 protected:
  void StartTwo() {
    Open(2);
    channels->InitCard();
    ASSERT_EQ(channels->Capture(), CardCapturing);
  }
};

TEST_F(FrameWaitTest, WakesOnTheFrameItWaitsFor) {
  StartTwo();
  Waiter waiter(*channels, 0, 1, -1);  // a frame above 1
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_TRUE(waiter.StillWaiting()) << "frame 1 is not above 1";
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  ASSERT_TRUE(waiter.Returned());
  const auto [woke, info] = waiter.result.get();
  EXPECT_EQ(woke, 1);
  EXPECT_EQ(info.frameNumber, 2);
  EXPECT_EQ(info.framesConverted, 2);

  // A frame already above returns at once, as GetFrameInfo fills it.
  VessaroFrameInfo now{};
  EXPECT_EQ(channels->WaitFrameInfo(0, -1, 0, &now), 1);
  EXPECT_EQ(now.frameNumber, 2);
  // The other channel has none: its wait times out.
  EXPECT_EQ(channels->WaitFrameInfo(1, -1, 20, &now), 0);
}

TEST_F(FrameWaitTest, TimesOutAndRefusesWhatCannotSnap) {
  StartTwo();
  VessaroFrameInfo info{-9, -9, -9, -9};
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(channels->WaitFrameInfo(0, -1, 30, &info), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 30ms);
  EXPECT_EQ(info.frameNumber, -9) << "untouched at the timeout";

  // Channels not in use, outside the four, or a null `info`: 0 at once, even
  // without a limit.
  for (int index : {-1, 2, 3, 4}) EXPECT_EQ(channels->WaitFrameInfo(index, -1, -1, &info), 0);
  EXPECT_EQ(channels->WaitFrameInfo(0, -1, -1, nullptr), 0);
  channels->Capture();  // stopped: no frame can come
  EXPECT_EQ(channels->WaitFrameInfo(0, -1, -1, &info), 0);
}

// Every way snapping ends wakes every waiter of every channel at once, with 0.
TEST_F(FrameWaitTest, EveryEndOfSnappingWakesEveryWaiter) {
  struct End {
    const char* name;
    void (*run)(std::unique_ptr<CardChannels>&);
  };
  const End ends[] = {
      {"stop", [](std::unique_ptr<CardChannels>& c) { c->Capture(); }},
      {"reload",
       [](std::unique_ptr<CardChannels>& c) {
         std::vector<ChannelProgram> programs(2);
         c->SetDispDesc(programs.data(), 2);
       }},
      {"close", [](std::unique_ptr<CardChannels>& c) { c->Close(); }},
  };
  for (const End& end : ends) {
    SCOPED_TRACE(end.name);
    StartTwo();
    Waiter first(*channels, 0, 100, -1);
    Waiter second(*channels, 1, 100, -1);
    Waiter timed(*channels, 0, 100, 60000);
    ASSERT_TRUE(first.StillWaiting());
    end.run(channels);
    for (Waiter* w : {&first, &second, &timed}) {
      ASSERT_TRUE(w->Returned());
      EXPECT_EQ(w->result.get().first, 0);
    }
    channels->Close();
  }
}

// A cancel token ends its own wait at once and no other: a second waiter of
// the same channel and one of another channel sleep on, the cards snap on,
// and the next frames reach them.
TEST_F(FrameWaitTest, CancelEndsOneWaitAndNoOther) {
  StartTwo();
  VessaroWaitCancel cancel;
  Waiter cancelled(*channels, 0, 0, -1, &cancel);
  Waiter sameChannel(*channels, 0, 0, -1);
  VessaroWaitCancel otherToken;
  Waiter otherChannel(*channels, 1, 0, 60000, &otherToken);
  ASSERT_TRUE(cancelled.StillWaiting());
  cancel.Cancel();
  ASSERT_TRUE(cancelled.Returned());
  const auto [woke, info] = cancelled.result.get();
  EXPECT_EQ(woke, 0);
  EXPECT_EQ(info.frameNumber, -9) << "untouched";
  EXPECT_TRUE(sameChannel.StillWaiting());
  EXPECT_TRUE(otherChannel.StillWaiting());

  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  ASSERT_EQ(CGSimDeliverFrames(2, 1), 1);
  for (Waiter* w : {&sameChannel, &otherChannel}) {
    ASSERT_TRUE(w->Returned());
    const auto [woke, info] = w->result.get();
    EXPECT_EQ(woke, 1);
    EXPECT_EQ(info.frameNumber, 1);
  }
}

// Cancelled before the wait: 0 at once, even without a time limit and with a
// frame there; Reset lets the token's waits sleep and take frames again.
TEST_F(FrameWaitTest, CancelHoldsUntilReset) {
  StartTwo();
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  VessaroWaitCancel cancel;
  cancel.Cancel();
  VessaroFrameInfo info{};
  EXPECT_EQ(channels->WaitFrameInfo(0, -1, -1, &info, &cancel), 0);
  EXPECT_EQ(channels->WaitFrameInfo(0, 1, -1, &info, &cancel), 0);
  EXPECT_TRUE(cancel.IsCancelled());

  cancel.Reset();
  EXPECT_EQ(channels->WaitFrameInfo(0, -1, 0, &info, &cancel), 1) << "the frame there";
  Waiter next(*channels, 0, 1, -1, &cancel);
  ASSERT_TRUE(next.StillWaiting());
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  ASSERT_TRUE(next.Returned());
  EXPECT_EQ(next.result.get().second.frameNumber, 2);
  // A stop still ends a wait with a token.
  Waiter stopped(*channels, 0, 2, -1, &cancel);
  ASSERT_TRUE(stopped.StillWaiting());
  channels->Capture();
  ASSERT_TRUE(stopped.Returned());
  EXPECT_EQ(stopped.result.get().first, 0);
}

// Cancels racing with free-running frames, as a pipeline flushes while
// frames come: every cancelled wait returns, none hangs (under
// ThreadSanitizer: no race between the token, the waiter and the snap thread).
TEST_F(FrameWaitTest, CancelRacingWithFrames) {
  Open(2, Program(160, 120, 5));
  channels->InitCard();
  CGSimSetTraceEnabled(0);
  CGSimSetFrameRate(500);
  ASSERT_EQ(channels->Capture(), CardCapturing);
  VessaroWaitCancel cancel;
  std::atomic<bool> done{false};
  std::atomic<int> cancelled{0};
  std::thread waiter([&] {
    int64_t last = -1;
    while (!done.load()) {
      VessaroFrameInfo info{};
      if (channels->WaitFrameInfo(0, last, -1, &info, &cancel) == 1) {
        last = info.frameNumber;
      } else {
        ++cancelled;
        while (cancel.IsCancelled() && !done.load()) std::this_thread::yield();
      }
    }
  });
  for (int round = 0; round < 200; ++round) {
    cancel.Cancel();
    std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 100));
    cancel.Reset();
  }
  done = true;
  cancel.Cancel();  // the waiter may sleep in a wait begun after the last Reset
  waiter.join();
  channels->Capture();
  CGSimSetFrameRate(0);
  EXPECT_GT(cancelled.load(), 0);
}

// Destroyed under blocked waiters: they return 0 and touch none of the freed
// channels (AddressSanitizer would say so).
TEST_F(FrameWaitTest, DestroyingTheChannelsWakesWaitersWithoutFreedMemory) {
  StartTwo();
  Waiter forever(*channels, 0, 100, -1);
  Waiter timed(*channels, 1, 100, 60000);
  ASSERT_TRUE(forever.StillWaiting());
  channels.reset();
  for (Waiter* w : {&forever, &timed}) {
    ASSERT_TRUE(w->Returned());
    EXPECT_EQ(w->result.get().first, 0);
  }
}

// Free-running cards with a consumer thread per channel that waits for each
// next frame, while the host's thread stops and restarts: every wait returns,
// numbers only grow within a run, and no race shows under ThreadSanitizer.
TEST_F(FrameWaitTest, ConsumersWaitingWhileTheHostStopsAndStarts) {
  Open(2, Program(160, 120, 5));
  channels->InitCard();
  CGSimSetTraceEnabled(0);
  CGSimSetFrameRate(300);
  std::atomic<bool> done{false};
  std::atomic<int> woken{0};
  auto consume = [&](int index) {
    int64_t last = -1;
    while (!done.load()) {
      VessaroFrameInfo info{};
      if (channels->WaitFrameInfo(index, last, 200, &info) == 1) {
        EXPECT_GT(info.frameNumber, last);
        last = info.frameNumber;
        ++woken;
      } else {
        last = -1;  // stopped or restarted: the card numbers from 1 again
      }
    }
  };
  std::thread a(consume, 0), b(consume, 1);
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(channels->Capture(), CardCapturing);
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(channels->Capture(), CardStopped);
  }
  done = true;
  a.join();
  b.join();
  CGSimSetFrameRate(0);
  EXPECT_GT(woken.load(), 0);
}

}  // namespace
}  // namespace vessaro
