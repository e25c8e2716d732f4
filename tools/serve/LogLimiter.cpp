// SPDX-License-Identifier: LGPL-2.1-or-later
#include "LogLimiter.h"

namespace vessaro::serve {

bool LogLimiter::Allow(int64_t nowNs, int64_t& leftOut) {
  // The first call, or any call windowNs_ or more after the window began, opens a fresh window
  // with nothing yet written in it.
  if (!started_ || nowNs - windowStartNs_ >= windowNs_) {
    started_ = true;
    windowStartNs_ = nowNs;
    written_ = 0;
  }
  if (written_ >= burst_) {
    ++refused_;
    return false;
  }
  ++written_;
  leftOut = refused_;
  refused_ = 0;
  return true;
}

}  // namespace vessaro::serve
