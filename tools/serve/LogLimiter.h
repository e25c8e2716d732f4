// SPDX-License-Identifier: LGPL-2.1-or-later
// Keeps a log readable when something repeats fast (a thousand connects in a
// row, a signal that comes and goes): at most `burst` lines per window; the
// lines beyond are counted, and the next line written says how many were
// left out. A plain value on an injected clock; the owner guards it.
#pragma once

#include <stdint.h>

namespace vessaro::serve {

class LogLimiter {
 public:
  LogLimiter(int burst, int64_t windowNs) : burst_(burst), windowNs_(windowNs) {}

  /// Whether a line may be written at `nowNs` (a steady clock). When it may,
  /// `leftOut` is the number of lines refused since the last one written.
  bool Allow(int64_t nowNs, int64_t& leftOut);

 private:
  const int burst_;
  const int64_t windowNs_;
  int64_t windowStartNs_ = 0;
  bool started_ = false;
  int written_ = 0;       ///< lines written in this window
  int64_t refused_ = 0;   ///< lines refused since the last written
};

}  // namespace vessaro::serve
