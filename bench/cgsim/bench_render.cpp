// SPDX-License-Identifier: LGPL-2.1-or-later
// What the simulated cards cost: rendering and writing one 768 x 576 test
// pattern frame (beside a memcpy of the same frame, measured in the same
// run), one frame delivered end to end with a host callback that converts it,
// and the share of a core that four cards free-running at 25 fps take.
#include <time.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <vessaro/CGSim.h>
#include <vessaro/CGVidEx.h>

#include "BenchSupport.h"
#include "Formats.h"
#include "FrameRenderer.h"

namespace {

using vessaro::cgsim::FrameBytes;
using vessaro::cgsim::FrameJob;
using vessaro::cgsim::FrameRenderer;

constexpr int kWidth = 768, kHeight = 576;

// One frame of the test pattern rendered and stored in static-memory format
// (what a snap thread does per frame), frame number advancing so the moving
// part is redrawn every time.
void BM_RenderPatternFrame(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  const size_t bytes = static_cast<size_t>(FrameBytes(kWidth, kHeight, format));
  std::vector<uint8_t> slot(bytes);
  FrameRenderer renderer;
  FrameJob job;
  job.cardNumber = 1;
  job.shape.format = format;
  job.shape.input = {0, 0, kWidth, kHeight};
  job.shape.output = {0, 0, kWidth, kHeight};
  job.destination = slot.data();
  renderer.Render(job);  // builds the caches, as the first frame of a snap does
  vessaro::bench::LoopTimer timer;
  for (auto _ : state) {
    ++job.frameNumber;
    timer.Start();
    renderer.Render(job);
    timer.Stop();
    benchmark::DoNotOptimize(slot.data());
    benchmark::ClobberMemory();
  }
  vessaro::bench::ReportAgainstFloor(state, "memcpy", timer.meanSeconds(),
                                     vessaro::bench::MemcpyFloorSeconds(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RenderPatternFrame)->ArgName("format")->Arg(5)->Arg(1)->Arg(0)->Arg(6);

// The same with adjustments away from neutral: the moving rows are adjusted
// per frame as well.
void BM_RenderAdjustedPatternFrame(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  const size_t bytes = static_cast<size_t>(FrameBytes(kWidth, kHeight, format));
  std::vector<uint8_t> slot(bytes);
  FrameRenderer renderer;
  FrameJob job;
  job.shape.format = format;
  job.shape.input = {0, 0, kWidth, kHeight};
  job.shape.output = {0, 0, kWidth, kHeight};
  job.shape.adjust = {150, 110, 140, 160};
  job.destination = slot.data();
  renderer.Render(job);
  vessaro::bench::LoopTimer timer;
  for (auto _ : state) {
    ++job.frameNumber;
    timer.Start();
    renderer.Render(job);
    timer.Stop();
    benchmark::DoNotOptimize(slot.data());
  }
  vessaro::bench::ReportAgainstFloor(state, "memcpy", timer.meanSeconds(),
                                     vessaro::bench::MemcpyFloorSeconds(bytes));
}
BENCHMARK(BM_RenderAdjustedPatternFrame)->ArgName("format")->Arg(5)->Arg(1);

// The host side of a frame as the channel layer does it: lock the slot,
// convert it into a frame buffer, unlock.
struct Host {
  int width = kWidth, height = kHeight, format = 5, bitCount = 8;
  std::vector<uint8_t> buffer;
  int Frame(const tagSANP_INFO& info) {
    const int frame = static_cast<int>(FrameBytes(width, height, format));
    HCGMEM memory = 0;
    void* address = nullptr;
    if (CGStaticMemLock(info.slotIndex * frame, frame, &memory, &address) == CG_OK) {
      CGDataTransform(buffer.data(), address, width, height, bitCount, 1);
      CGStaticMemUnlock(memory);
    }
    return 1;
  }
  static int Callback(tagSANP_INFO* info) {
    return static_cast<Host*>(info->context)->Frame(*info);
  }
};

void StartCard(int card, Host& host, int offset) {
  HCG handle = 0;
  BeginCGCard(card, &handle);
  CGSetVideoFormat(handle, host.format);
  CGSetOutputWindow(handle, 0, 0, host.width, host.height);
  CGOpenSnapEx(handle, &Host::Callback, &host);
  CGStartSnapEx(handle, offset, 1, 2);
}

// One frame on request, end to end: render and write on the snap thread,
// the callback's lock, conversion and unlock, and the hand-over between the
// caller and the snap thread.
void BM_DeliverOneFrame(benchmark::State& state) {
  CGSimReset(1);
  CGSimSetTraceEnabled(0);
  Host host;
  host.format = static_cast<int>(state.range(0));
  host.bitCount = host.format == 5 || host.format == 6 ? 8 : 24;
  host.buffer.resize(static_cast<size_t>(kWidth) * kHeight * host.bitCount / 8);
  StartCard(1, host, 0);
  CGSimDeliverFrames(1, 1);
  vessaro::bench::LoopTimer timer;
  for (auto _ : state) {
    timer.Start();
    CGSimDeliverFrames(1, 1);
    timer.Stop();
  }
  vessaro::bench::ReportAgainstFloor(state, "memcpy", timer.meanSeconds(),
                                     vessaro::bench::MemcpyFloorSeconds(static_cast<size_t>(
                                         FrameBytes(kWidth, kHeight, host.format))));
  CGSimReset(4);
}
BENCHMARK(BM_DeliverOneFrame)->ArgName("format")->Arg(5)->Arg(1);

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Four cards free-running at 25 fps for two seconds with the channel layer's
// per-frame work in every callback: "core_share" is the process's CPU time
// over the wall time (1.0 = one core busy), "cpu_us_per_frame" what each
// delivered frame cost.
void BM_FreeRunFourCards25Fps(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CGSimReset(4);
    CGSimSetTraceEnabled(1);  // as in every test run
    Host hosts[4];
    for (int i = 0; i < 4; ++i) {
      hosts[i].format = format;
      hosts[i].bitCount = format == 5 || format == 6 ? 8 : 24;
      hosts[i].buffer.resize(static_cast<size_t>(kWidth) * kHeight * hosts[i].bitCount / 8);
      StartCard(i + 1, hosts[i], static_cast<int>(i * 2 * FrameBytes(kWidth, kHeight, format)));
    }
    // Let every card build its caches before measuring.
    for (int card = 1; card <= 4; ++card) CGSimDeliverFrames(card, 1);
    long long before = 0;
    for (int card = 1; card <= 4; ++card) before += CGSimFramesCaptured(card);
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    CGSimSetFrameRate(25);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    long long frames = -before;
    for (int card = 1; card <= 4; ++card) frames += CGSimFramesCaptured(card);
    CGSimReset(4);
    state.SetIterationTime(wall);
    state.counters["core_share"] = cpu / wall;
    state.counters["frames_per_s"] = frames / wall;
    state.counters["cpu_us_per_frame"] = frames > 0 ? cpu / frames * 1e6 : 0;
  }
}
BENCHMARK(BM_FreeRunFourCards25Fps)
    ->ArgName("format")
    ->Arg(5)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
