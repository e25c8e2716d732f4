// SPDX-License-Identifier: LGPL-2.1-or-later
// A bound on how often one kind of log line is written, so that a client
// cannot flood the journal: at most a few lines in each window, the next
// line after a pause saying how many were held back.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace vessaro::access {

class LogRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  /// At most `linesPerWindow` lines (at least 1) in each `window`.
  explicit LogRateLimit(int linesPerWindow = 5,
                        std::chrono::seconds window = std::chrono::seconds(60));

  /// Whether a line may be written at `now`. When it may, `heldBack` is the
  /// number of lines refused since the last one written. Thread: any.
  bool Admit(Clock::time_point now, uint64_t& heldBack);

 private:
  const int linesPerWindow_;
  const std::chrono::seconds window_;
  std::mutex mutex_;  ///< guards the fields below
  bool started_ = false;
  Clock::time_point windowStart_{};
  int linesInWindow_ = 0;
  uint64_t heldBack_ = 0;
};

}  // namespace vessaro::access
