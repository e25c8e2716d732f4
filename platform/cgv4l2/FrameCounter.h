// SPDX-License-Identifier: LGPL-2.1-or-later
// Frame numbers of one snap from the sequence numbers a V4L2 driver gives
// its buffers: frames the driver dropped (or flagged as corrupt) show as gaps
// in the numbers, which the channel layer counts as lost.
#pragma once

#include <cstdint>

namespace vessaro::cgv4l2 {

/// A pure counter, no device. Numbers start at 1 with the first buffer and
/// always rise within one snap:
/// - a step of the sequence by n gives a number n higher (n - 1 frames lost),
///   across the 32-bit counter running over as well;
/// - a repeated sequence (a driver that sends one number twice) gives the
///   next number, nothing lost;
/// - a sequence that goes back (the driver counts from 0 again, or wraps its
///   counter early) or leaps forward by more than kMaxGap continues with the
///   next number, nothing lost: no real loss is that large, so it is a new
///   count and never a huge bogus loss;
/// - after Resume (streaming restarted, the driver's count starts anew) the
///   next buffer gets the next number.
/// Used by one snap thread at a time.
class FrameCounter {
 public:
  /// Largest step of the sequence taken as frames lost (some 20 minutes at
  /// 50 fields a second).
  static constexpr uint32_t kMaxGap = 1u << 16;

  /// The frame number of the buffer with driver sequence `sequence`. A
  /// buffer that is not handed on (corrupt) is still counted, so that the
  /// next number shows it as lost.
  int64_t Next(uint32_t sequence);

  /// The driver's count starts anew (streaming restarted): the next buffer's
  /// sequence is the new base.
  void Resume() { resumed_ = true; }

  /// The last number given, 0 before the first buffer.
  int64_t last() const { return number_; }

 private:
  bool resumed_ = true;
  uint32_t sequence_ = 0;
  int64_t number_ = 0;
};

}  // namespace vessaro::cgv4l2
