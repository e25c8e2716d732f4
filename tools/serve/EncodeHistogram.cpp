// SPDX-License-Identifier: LGPL-2.1-or-later
#include "EncodeHistogram.h"

namespace vessaro::serve {

void EncodeHistogram::Observe(double seconds) {
  for (size_t i = 0; i < kBounds.size(); ++i) {
    // Each bound at or above the time counts it: 0.003 s adds to indices 3 to 8.
    if (seconds <= kBounds[i]) ++cumulative_[i];
  }
  ++count_;
  sum_ += seconds;
}

}  // namespace vessaro::serve
