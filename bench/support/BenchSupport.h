// Floors measured in the same run as the call they judge, so that a figure
// reads as a ratio ("1.3x memcpy") whatever machine it ran on.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace vessaro::bench {

/// Seconds for one memcpy of `bytes` between two warm buffers (best of many).
inline double MemcpyFloorSeconds(size_t bytes) {
  std::vector<unsigned char> source(bytes, 1), destination(bytes, 0);
  double best = 1e9;
  for (int round = 0; round < 50; ++round) {
    auto start = std::chrono::steady_clock::now();
    std::memcpy(destination.data(), source.data(), bytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

/// Times the benchmark loop body with a steady clock; `Add` after each run.
class LoopTimer {
 public:
  void Start() { start_ = std::chrono::steady_clock::now(); }
  void Stop() {
    total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    ++runs_;
  }
  double meanSeconds() const { return runs_ ? total_ / runs_ : 0; }

 private:
  std::chrono::steady_clock::time_point start_;
  double total_ = 0;
  long runs_ = 0;
};

/// Adds "<name>_us" (the floor) and "x_<name>" (mean time / floor) counters.
inline void ReportAgainstFloor(benchmark::State& state, const char* name, double meanSeconds,
                               double floorSeconds) {
  state.counters[std::string(name) + "_us"] = floorSeconds * 1e6;
  state.counters[std::string("x_") + name] = floorSeconds > 0 ? meanSeconds / floorSeconds : 0;
}

}  // namespace vessaro::bench
