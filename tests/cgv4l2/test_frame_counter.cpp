// SPDX-License-Identifier: LGPL-2.1-or-later
// The V4L2 SDK's frame numbers from driver sequence numbers, the limit on
// repeated log lines and the notices the host hears of them: pure rules, no
// device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// The card's log with a clock and an output of the test's own: which lines
// are printed, and which of them the host hears of as notices (restarts and
// buffers set aside, limited as the log is, with the count held back).
int64_t gNowNs = 0;
int64_t TestClock() { return gNowNs; }

TEST(CardLogTest, NoticesAreThePrintedLinesOfTheirTopics) {
  constexpr int64_t kSecond = 1'000'000'000;
  struct Step {
    int64_t atNs;
    LogTopic topic;
    const char* text;
    const char* printed;  // the line, or null when held back
    bool notice;          // the host hears of it (the line without its prefix)
  };
  const Step steps[] = {
      {0, LogTopic::kRestart, "streaming failed (Input/output error); restarting it (1 of 3)",
       "cgv4l2: card 2 (/dev/video1): streaming failed (Input/output error); restarting it (1 of 3)",
       true},
      {kSecond, LogTopic::kRestart, "restarting it (2 of 3)", nullptr, false},
      {2 * kSecond, LogTopic::kRestart, "restarting it (3 of 3)", nullptr, false},
      // Each topic has its own limit; lines of other topics are not notices.
      {2 * kSecond, LogTopic::kCorrupt, "the driver flagged frame 9 as corrupt",
       "cgv4l2: card 2 (/dev/video1): the driver flagged frame 9 as corrupt", false},
      {3 * kSecond, LogTopic::kRequeue, "buffer 1 could not be queued again",
       "cgv4l2: card 2 (/dev/video1): buffer 1 could not be queued again", true},
      // After the interval: printed again, with the count held back.
      {5 * kSecond, LogTopic::kRestart, "restarting it (1 of 3)",
       "cgv4l2: card 2 (/dev/video1): restarting it (1 of 3) (and 2 more like it since the last "
       "such line)",
       true},
  };
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  ASSERT_NE(out, nullptr);
  {
    CardLog log(2, TestClock, out);
    log.SetDevice("/dev/video1");
    for (const Step& step : steps) {
      SCOPED_TRACE(step.text);
      gNowNs = step.atNs;
      std::fflush(out);
      const size_t before = size;
      log.Repeat(step.topic, "%s", step.text);
      std::fflush(out);
      const std::string line(buffer + before, size - before);
      EXPECT_EQ(line, step.printed ? std::string(step.printed) + "\n" : "");
      const std::vector<std::string> notices = log.TakeNotices();
      if (step.notice) {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ("cgv4l2: card 2 (/dev/video1): " + notices[0], step.printed);
      } else {
        EXPECT_TRUE(notices.empty()) << notices.front();
      }
    }
    // Notices not taken are kept up to a bound; the log keeps every line.
    for (int i = 0; i < 20; ++i) {
      gNowNs += 6 * kSecond;
      log.Repeat(LogTopic::kRestart, "restart %d", i);
    }
    EXPECT_EQ(log.TakeNotices().size(), CardLog::kMaxNotices);
    EXPECT_TRUE(log.TakeNotices().empty());
  }
  std::fclose(out);
  EXPECT_NE(std::string(buffer, size).find("restart 19\n"), std::string::npos);
  std::free(buffer);
}

}  // namespace
}  // namespace vessaro::cgv4l2
