// SPDX-License-Identifier: LGPL-2.1-or-later
// The log lines of failed logins: who tried, from where, by which protocol,
// never the password; rate-limited (LogRateLimit.h), however fast an
// attacker tries, each later line saying how many attempts it stands for.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "LogRateLimit.h"

namespace vessaro::access {

class FailedAttempts {
 public:
  explicit FailedAttempts(int linesPerMinute = 5)
      : limit_(linesPerMinute, std::chrono::seconds(60)) {}

  /// Counts one failed attempt of `user` (as the client sent it; empty when
  /// it sent none) from `peer` over `protocol` ("RTSP", "HTTP") at `now`.
  /// The line to log, or nullopt while the minute's lines are spent. Thread:
  /// any.
  std::optional<std::string> Note(std::string_view protocol, std::string_view peer,
                                  std::string_view user, LogRateLimit::Clock::time_point now);

  /// All failed attempts counted so far. Thread: any.
  uint64_t Total() const { return total_; }

 private:
  LogRateLimit limit_;
  std::atomic<uint64_t> total_{0};
};

/// `text` cut to `maximum` bytes ("..." added), bytes outside printable
/// ASCII as '?': what a client sent, safe to put in a log line.
std::string Printable(std::string_view text, size_t maximum);

}  // namespace vessaro::access
