// SPDX-License-Identifier: LGPL-2.1-or-later
// The instruction sets the picture kernels (the turns, the row copy) are
// built for. Debian builds for the processor family's baseline; the kernels
// are compiled once per wider set as well (Highway's dynamic dispatch), and
// the first call picks the widest one this processor runs. The plain C++
// path is always there.
//
// Threads: SimdTargets any; ForceSimdTarget only while no other thread runs
// a picture kernel (tests and benchmarks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vessaro {

/// One instruction set the kernels were built for.
struct SimdTarget {
  int64_t bits = 0;  ///< Highway's target bit
  std::string name;  ///< Highway's name for it ("AVX2", "SSSE3", ...; "SCALAR" for the plain path)
  bool plain = false;  ///< the plain C++ path, no SIMD
};

/// The sets the kernels were built for that this processor runs, widest
/// first; the last one is the plain path.
std::vector<SimdTarget> SimdTargets();

/// Makes the picture kernels use `target` (the bits of one of SimdTargets())
/// from the next call on; 0 lets them choose the widest again. For tests and
/// benchmarks, so that every path runs whatever this processor would pick.
void ForceSimdTarget(int64_t target);

}  // namespace vessaro
