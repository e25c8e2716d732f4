// SPDX-License-Identifier: LGPL-2.1-or-later
// The V4L2 SDK's lines on standard error: one prefix for a card
// ("cgv4l2: card N (/dev/videoX): ..."), and repeats held back, so that a
// driver that fails every frame never floods the host's log. The lines about
// faults the card mends by itself are also kept as notices for the host
// (CG_SNAP_NOTICE), limited the same way.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vessaro::cgv4l2 {

/// What a line that may repeat is about; each kind is limited on its own.
enum class LogTopic {
  kUnconverted,  // a frame could not be converted
  kCorrupt,      // the driver flagged a buffer as corrupt
  kRequeue,      // a buffer could not be handed back to the driver
  kBadBuffer,    // the driver named a buffer outside the ring
  kDequeue,      // taking a buffer from the driver failed
  kRestart,      // streaming was stopped and started again
  kCount
};

/// Whether the host hears of a topic's lines too (as notices): the faults
/// the card mends by itself, at a cost to its frames (restarts, buffers set
/// aside).
constexpr bool IsNoticeTopic(LogTopic topic) {
  return topic == LogTopic::kRequeue || topic == LogTopic::kRestart;
}

/// Decides which events of a kind to print: the first, then at most one per
/// interval, which carries the count of those held back before it. Pure
/// (the time comes in); not thread-safe.
class RepeatLimiter {
 public:
  explicit RepeatLimiter(int64_t intervalNs) : intervalNs_(intervalNs) {}

  /// An event of `topic` at `nowNs`. True when it is to be printed; then
  /// `heldBack` is the number of events of the topic not printed since the
  /// last printed one.
  bool Allow(LogTopic topic, int64_t nowNs, int64_t& heldBack);
  /// The events of `topic` held back so far, and forgets them.
  int64_t TakeHeldBack(LogTopic topic);

 private:
  struct Kind {
    bool printed = false;
    int64_t printedNs = 0;
    int64_t heldBack = 0;
  };
  int64_t intervalNs_;
  std::array<Kind, static_cast<size_t>(LogTopic::kCount)> kinds_{};
};

/// Monotonic time in nanoseconds.
int64_t MonotonicNs();

/// One card's lines. Thread: any (the card's calls and its snap thread).
class CardLog {
 public:
  /// A topic's lines come at most this often after the first.
  static constexpr int64_t kRepeatIntervalNs = int64_t{5'000'000'000};
  /// Notices kept until taken; more are dropped (the log has them all).
  static constexpr size_t kMaxNotices = 8;

  /// `clock` gives the time the limiter sees; `out` (borrowed) receives the
  /// lines. Tests hand in their own.
  explicit CardLog(int card, int64_t (*clock)() = MonotonicNs, FILE* out = stderr)
      : card_(card), clock_(clock), out_(out), limiter_(kRepeatIntervalNs) {}

  /// The device the next lines name (set when the card opens).
  void SetDevice(const std::string& path);
  /// Prints one line: the prefix, then the printf-style text.
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// Prints a line of a kind that may repeat: the first, then one per
  /// kRepeatIntervalNs with the count held back. A line of a notice topic
  /// that is printed is also kept, without the prefix, for TakeNotices.
  void Repeat(LogTopic topic, const char* format, ...) __attribute__((format(printf, 3, 4)));
  /// Prints the counts of lines still held back (at the end of a snap).
  void FlushRepeats();
  /// The notices kept since the last call, oldest first.
  std::vector<std::string> TakeNotices();

 private:
  void Write(const std::string& text);

  const int card_;
  int64_t (*const clock_)();
  FILE* const out_;
  std::mutex mutex_;  // guards path_, limiter_ and notices_
  std::string path_;
  RepeatLimiter limiter_;
  std::vector<std::string> notices_;
};

}  // namespace vessaro::cgv4l2
