// SPDX-License-Identifier: LGPL-2.1-or-later
// What the run-time choice of the card SDK costs a call: a lock and unlock of
// static memory through the channel layer's table, beside the same calls made
// directly on the linked simulator in the same run (with VESSARO_CARD_SDK=v4l2
// the table reaches libcgv4l2's, which do the same work). The first call of the
// process, which makes the table, is timed once and reported as well.
#include <benchmark/benchmark.h>

#include <chrono>

#include <vessaro/CGSim.h>

#include "BenchSupport.h"
#include "CardSdk.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 1000;  // lock-unlock pairs per timed batch

// The first SDK call through the table (it chooses the SDK): made before any
// other, when the benchmark program starts.
const double kFirstCallSeconds = [] {
  const auto start = Clock::now();
  int total = 0;
  vessaro::CGGetCardTotal(&total);
  return std::chrono::duration<double>(Clock::now() - start).count();
}();

template <class Lock, class Unlock>
void Batch(Lock lock, Unlock unlock) {
  for (int i = 0; i < kCalls; ++i) {
    HCGMEM memory = 0;
    void* address = nullptr;
    lock(0, 64, &memory, &address);
    benchmark::DoNotOptimize(address);
    unlock(memory);
  }
}

// Each iteration times a batch through the table and the same batch made
// directly, one after the other, so that both see the same load.
void BM_SdkCallThroughTable(benchmark::State& state) {
  CGSimReset(1);
  CGSimSetTraceEnabled(0);
  vessaro::bench::LoopTimer table, direct;
  for (auto _ : state) {
    table.Start();
    Batch(vessaro::CGStaticMemLock, vessaro::CGStaticMemUnlock);
    table.Stop();
    direct.Start();
    Batch(&::CGStaticMemLock, &::CGStaticMemUnlock);
    direct.Stop();
  }
  state.SetItemsProcessed(state.iterations() * kCalls * 4);
  vessaro::bench::ReportAgainstFloor(state, "direct", table.meanSeconds(), direct.meanSeconds());
  state.counters["first_call_us"] = kFirstCallSeconds * 1e6;
  state.counters["sdk_is_v4l2"] = std::string(vessaro::sdk::SelectedCardSdk()) == "v4l2";
}

}  // namespace

BENCHMARK(BM_SdkCallThroughTable)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
