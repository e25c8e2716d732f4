// SPDX-License-Identifier: LGPL-2.1-or-later
// The V4L2 SDK's lines on standard error: one prefix for a card
// ("cgv4l2: card N (/dev/videoX): ..."), and repeats held back, so that a
// driver that fails every frame never floods the host's log.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace vessaro::cgv4l2 {

/// What a line that may repeat is about; each kind is limited on its own.
enum class LogTopic {
  kUnconverted,  // a frame could not be converted
  kCorrupt,      // the driver flagged a buffer as corrupt
  kRequeue,      // a buffer could not be handed back to the driver
  kBadBuffer,    // the driver named a buffer outside the ring
  kDequeue,      // taking a buffer from the driver failed
  kCount
};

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

/// One card's lines. Thread: any (the card's calls and its snap thread).
class CardLog {
 public:
  /// A topic's lines come at most this often after the first.
  static constexpr int64_t kRepeatIntervalNs = int64_t{5'000'000'000};

  explicit CardLog(int card) : card_(card), limiter_(kRepeatIntervalNs) {}

  /// The device the next lines name (set when the card opens).
  void SetDevice(const std::string& path);
  /// Prints one line: the prefix, then the printf-style text.
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// Prints a line of a kind that may repeat: the first, then one per
  /// kRepeatIntervalNs with the count held back.
  void Repeat(LogTopic topic, const char* format, ...) __attribute__((format(printf, 3, 4)));
  /// Prints the counts of lines still held back (at the end of a snap).
  void FlushRepeats();

 private:
  void Write(const char* text, int64_t heldBack);

  const int card_;
  std::mutex mutex_;  // guards path_ and limiter_
  std::string path_;
  RepeatLimiter limiter_;
};

}  // namespace vessaro::cgv4l2
