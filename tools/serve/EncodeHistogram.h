// SPDX-License-Identifier: LGPL-2.1-or-later
// The time of each JPEG encode, counted into fixed buckets: Prometheus'
// histogram type (cumulative counts per upper bound, the count and the sum).
// A plain value; the owner guards it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>

namespace vessaro::serve {

class EncodeHistogram {
 public:
  /// Upper bounds in seconds: a 768 x 576 picture takes a few milliseconds.
  static constexpr std::array<double, 9> kBounds = {0.0005, 0.001, 0.002, 0.004, 0.008,
                                                    0.016,  0.032, 0.064, 0.128};

  void Observe(double seconds);

  /// Encodes that took at most kBounds[i] seconds.
  uint64_t cumulative(size_t i) const { return cumulative_[i]; }
  uint64_t count() const { return count_; }
  double sum() const { return sum_; }

 private:
  std::array<uint64_t, kBounds.size()> cumulative_{};
  uint64_t count_ = 0;
  double sum_ = 0;
};

}  // namespace vessaro::serve
