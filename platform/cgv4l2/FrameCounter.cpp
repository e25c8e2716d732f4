// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FrameCounter.h"

namespace vessaro::cgv4l2 {

int64_t FrameCounter::Next(uint32_t sequence) {
  // Unsigned difference: a counter that runs over 2^32 still steps by 1.
  const uint32_t step = sequence - sequence_;
  if (resumed_ || step == 0 || step > kMaxGap)
    number_ += 1;
  else
    number_ += step;
  resumed_ = false;
  sequence_ = sequence;
  return number_;
}

}  // namespace vessaro::cgv4l2
