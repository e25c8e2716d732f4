// SPDX-License-Identifier: LGPL-2.1-or-later
#include "LogRateLimit.h"

namespace vessaro::access {

LogRateLimit::LogRateLimit(int linesPerWindow, std::chrono::seconds window)
    : linesPerWindow_(linesPerWindow < 1 ? 1 : linesPerWindow), window_(window) {}

bool LogRateLimit::Admit(Clock::time_point now, uint64_t& heldBack) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first window starts at the first call, not at construction. A new window starts at the
  // first call made at least `window_` after the last start: with 60 s, windows starting at t=0
  // and then a call at t=75 open the next window at 75.
  if (!started_ || now - windowStart_ >= window_) {
    started_ = true;
    windowStart_ = now;
    linesInWindow_ = 0;
  }
  if (linesInWindow_ >= linesPerWindow_) {
    ++heldBack_;
    return false;
  }
  ++linesInWindow_;
  // Refusals add up across windows until a line is admitted, then start again from zero.
  heldBack = heldBack_;
  heldBack_ = 0;
  return true;
}

}  // namespace vessaro::access
