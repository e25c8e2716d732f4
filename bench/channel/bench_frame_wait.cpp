// SPDX-License-Identifier: LGPL-2.1-or-later
// What waiting for frames costs. BM_SnapCallbackWaited: one snap callback on
// a channel nobody waits for and one on a channel a thread waits for, in the
// same loop (x_unwaited: the cost a waiter adds to the snap thread).
// BM_WakeLatency: from a frame's arrival (the start of its snap callback)
// to the waiting thread's return from WaitFrameInfo, p50 and p99, beside a
// bare condition-variable ping-pong between two threads measured in the
// same run (x_pingpong_p50).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <vessaro/CGSim.h>

#include "BenchSupport.h"
#include "CardChannels.h"
#include "FrameFigures.h"

namespace {

using vessaro::CardChannel;
using vessaro::CardChannels;
using vessaro::MonotonicNs;

/// Two channels of `width` x 3/4 width grey, snapping on frames on request.
/// Frames are handed to the callback directly: slot 0 of each holds a
/// captured frame.
struct TwoChannels {
  CardChannels channels{vessaro::ChannelPolicy{}};
  explicit TwoChannels(int width) {
    CGSimReset(2);
    CGSimSetTraceEnabled(0);
    vessaro::ChannelProgram program;
    program.width = width;
    program.height = width * 3 / 4;
    program.videoFormat = 5;
    vessaro::ChannelProgram programs[2] = {program, program};
    channels.SetDispDesc(programs, 2);
    channels.InitCard();
    channels.Capture();
    CGSimDeliverFrames(1, 1);
    CGSimDeliverFrames(2, 1);
  }
  ~TwoChannels() { channels.Capture(); }
  tagSANP_INFO Frame(int index) {
    CardChannel& c = channels.channel(index);
    return tagSANP_INFO{c.cardHandle, 1, 0, &c, nullptr};
  }
};

void BM_SnapCallbackWaited(benchmark::State& state) {
  TwoChannels two(static_cast<int>(state.range(0)));
  tagSANP_INFO unwaited = two.Frame(0);
  tagSANP_INFO waited = two.Frame(1);
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    int64_t last = 0;
    VessaroFrameInfo info{};
    while (!done.load(std::memory_order_relaxed)) {
      if (two.channels.WaitFrameInfo(1, last, 100, &info) == 1) last = info.frameNumber;
    }
  });
  vessaro::bench::LoopTimer withWaiter;
  vessaro::bench::LoopTimer alone;
  for (auto _ : state) {
    ++unwaited.frameNumber;
    ++waited.frameNumber;
    alone.Start();
    CardChannels::SnapThreadCallbackEx(&unwaited);
    alone.Stop();
    withWaiter.Start();
    CardChannels::SnapThreadCallbackEx(&waited);
    withWaiter.Stop();
  }
  done = true;
  waiter.join();
  state.counters["unwaited_us"] = alone.meanSeconds() * 1e6;
  state.counters["waited_us"] = withWaiter.meanSeconds() * 1e6;
  vessaro::bench::ReportAgainstFloor(state, "unwaited", withWaiter.meanSeconds(),
                                     alone.meanSeconds());
}

double Percentile(std::vector<int64_t>& samples, double p) {
  if (samples.empty()) return 0;
  const size_t at = std::min(samples.size() - 1, static_cast<size_t>(p * samples.size()));
  std::nth_element(samples.begin(), samples.begin() + static_cast<long>(at), samples.end());
  return static_cast<double>(samples[at]);
}

/// One round trip of the bare ping-pong: the sender waits until the receiver
/// sleeps, stamps the time and notifies; the receiver notes how long it took
/// to wake. The same shape as a frame reaching a sleeping WaitFrameInfo.
class PingPong {
 public:
  PingPong() : receiver_([this] { Receive(); }) {}
  ~PingPong() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    woken_.notify_all();
    receiver_.join();
  }
  void Ping() {
    std::unique_lock<std::mutex> lock(mutex_);
    back_.wait(lock, [this] { return sleeping_; });
    sleeping_ = false;
    sentNs_ = MonotonicNs();
    ++sent_;
    lock.unlock();
    woken_.notify_all();
  }
  std::vector<int64_t> Latencies() {
    std::unique_lock<std::mutex> lock(mutex_);
    back_.wait(lock, [this] { return sleeping_; });
    return latencies_;
  }

 private:
  void Receive() {
    std::unique_lock<std::mutex> lock(mutex_);
    int64_t seen = 0;
    while (true) {
      sleeping_ = true;
      back_.notify_all();
      woken_.wait(lock, [&] { return stop_ || sent_ != seen; });
      if (stop_) return;
      latencies_.push_back(MonotonicNs() - sentNs_);
      seen = sent_;
    }
  }

  std::mutex mutex_;
  std::condition_variable woken_;
  std::condition_variable back_;
  bool sleeping_ = false;
  bool stop_ = false;
  int64_t sent_ = 0;
  int64_t sentNs_ = 0;
  std::vector<int64_t> latencies_;
  std::thread receiver_;
};

void BM_WakeLatency(benchmark::State& state) {
  TwoChannels two(64);
  tagSANP_INFO frame = two.Frame(0);
  vessaro::FrameFigures& figures = two.channels.channel(0).figures;
  std::atomic<bool> done{false};
  std::atomic<int64_t> consumed{frame.frameNumber};
  std::vector<int64_t> latencies;
  std::thread waiter([&] {
    int64_t last = frame.frameNumber;
    VessaroFrameInfo info{};
    while (!done.load()) {
      if (two.channels.WaitFrameInfo(0, last, 100, &info) == 1) {
        latencies.push_back(MonotonicNs() - info.captureTimeNs);
        last = info.frameNumber;
        consumed.store(last);
      }
    }
  });
  PingPong pingPong;
  for (auto _ : state) {
    // A frame reaches a sleeping waiter, as a card's frame does: the waiter
    // took the last frame and counts itself in again (it sleeps once the
    // callback gets the lock).
    while (consumed.load() != frame.frameNumber || figures.waiterCount() == 0)
      std::this_thread::yield();
    ++frame.frameNumber;
    CardChannels::SnapThreadCallbackEx(&frame);
    pingPong.Ping();
  }
  done = true;
  waiter.join();
  std::vector<int64_t> floor = pingPong.Latencies();
  const double p50 = Percentile(latencies, 0.50), p99 = Percentile(latencies, 0.99);
  const double floor50 = Percentile(floor, 0.50), floor99 = Percentile(floor, 0.99);
  state.counters["p50_us"] = p50 / 1e3;
  state.counters["p99_us"] = p99 / 1e3;
  state.counters["pingpong_p50_us"] = floor50 / 1e3;
  state.counters["pingpong_p99_us"] = floor99 / 1e3;
  state.counters["x_pingpong_p50"] = floor50 > 0 ? p50 / floor50 : 0;
  state.counters["x_pingpong_p99"] = floor99 > 0 ? p99 / floor99 : 0;
}

}  // namespace

BENCHMARK(BM_SnapCallbackWaited)
    ->ArgName("width")
    ->Arg(64)
    ->Arg(768)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_WakeLatency)->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
