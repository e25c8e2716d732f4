// SPDX-License-Identifier: LGPL-2.1-or-later
// The V4L2 SDK's frame numbers from driver sequence numbers, and the limit
// on repeated log lines: pure rules, no device.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CardLog.h"
#include "FrameCounter.h"

namespace vessaro::cgv4l2 {
namespace {

// A step that Resume() precedes, in the sequences of the cases below.
constexpr int64_t kResume = -1;

struct CounterCase {
  const char* what;
  std::vector<int64_t> sequences;  // driver sequence numbers, or kResume
  std::vector<int64_t> numbers;    // the frame number of each buffer
};

TEST(FrameCounterTest, NumbersFollowTheDriversSequence) {
  const uint32_t top = UINT32_MAX;
  const CounterCase cases[] = {
      {"a first buffer is 1, whatever its sequence", {1000, 1001, 1002}, {1, 2, 3}},
      {"gaps are frames lost", {0, 1, 4, 5, 9}, {1, 2, 5, 6, 10}},
      {"every other frame dropped", {0, 2, 4, 6}, {1, 3, 5, 7}},
      {"the 32-bit counter running over", {top - 1, top, 0, 1}, {1, 2, 3, 4}},
      {"a gap across the running over", {top - 1, 2}, {1, 5}},
      {"a driver's early wrap (vivid's)", {0xffffff80u, 0xffffffffu, 0, 1}, {1, 128, 129, 130}},
      {"a duplicate gives the next number", {5, 6, 6, 7}, {1, 2, 3, 4}},
      {"the count starting again at 0", {500, 501, 0, 1, 3}, {1, 2, 3, 4, 6}},
      {"a huge leap is a new count",
       {10, 11, 11 + FrameCounter::kMaxGap + 1, 12 + FrameCounter::kMaxGap + 1},
       {1, 2, 3, 4}},
      {"the largest gap still counts",
       {10, 10 + FrameCounter::kMaxGap},
       {1, 1 + FrameCounter::kMaxGap}},
      {"streaming restarted: numbers go on", {40, 41, kResume, 0, 1}, {1, 2, 3, 4}},
      {"restarted where the old count was", {7, kResume, 7, 8}, {1, 2, 3}},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.what);
    FrameCounter counter;
    std::vector<int64_t> numbers;
    for (int64_t sequence : c.sequences) {
      if (sequence == kResume)
        counter.Resume();
      else
        numbers.push_back(counter.Next(static_cast<uint32_t>(sequence)));
    }
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(counter.last(), c.numbers.back());
  }
}

TEST(RepeatLimiterTest, PrintsTheFirstThenOnePerIntervalWithTheCountHeldBack) {
  const int64_t second = 1'000'000'000;
  RepeatLimiter limiter(5 * second);
  int64_t heldBack = -1;
  EXPECT_TRUE(limiter.Allow(LogTopic::kCorrupt, 0, heldBack));
  EXPECT_EQ(heldBack, 0);
  for (int i = 1; i <= 100; ++i)
    EXPECT_FALSE(limiter.Allow(LogTopic::kCorrupt, i * second / 25, heldBack));
  // Another kind is limited on its own.
  EXPECT_TRUE(limiter.Allow(LogTopic::kRequeue, second, heldBack));
  EXPECT_TRUE(limiter.Allow(LogTopic::kCorrupt, 5 * second, heldBack));
  EXPECT_EQ(heldBack, 100);
  EXPECT_FALSE(limiter.Allow(LogTopic::kCorrupt, 6 * second, heldBack));
  EXPECT_EQ(limiter.TakeHeldBack(LogTopic::kCorrupt), 1);
  EXPECT_EQ(limiter.TakeHeldBack(LogTopic::kCorrupt), 0);
  EXPECT_TRUE(limiter.Allow(LogTopic::kCorrupt, 10 * second, heldBack));
  EXPECT_EQ(heldBack, 0);
}

}  // namespace
}  // namespace vessaro::cgv4l2
