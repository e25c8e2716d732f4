// SPDX-License-Identifier: LGPL-2.1-or-later
// The work of one snap callback (lock the frame in static memory, convert it
// into the frame buffer, unlock, note the frame's figures), beside a memcpy of
// the same frame measured in the same loop. Goal: x_memcpy at most 1.2.
#include <benchmark/benchmark.h>

#include <array>
#include <mutex>

#include <vessaro/CGSim.h>

#include "BenchSupport.h"
#include "CardChannels.h"
#include "VideoFormat.h"

namespace {

constexpr int kWidth = 768;
constexpr int kHeight = 576;

void BM_SnapCallback(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  CGSimReset(1);
  CGSimSetTraceEnabled(0);
  vessaro::CardChannels channels{vessaro::ChannelPolicy{}};
  vessaro::ChannelProgram program;
  program.width = kWidth;
  program.height = kHeight;
  program.videoFormat = format;
  channels.SetDispDesc(&program, 1);
  channels.InitCard();
  channels.Capture();
  CGSimDeliverFrames(1, 1);  // slot 0 now holds a captured frame
  vessaro::CardChannel& channel = channels.channel(0);
  tagSANP_INFO info{channel.cardHandle, 1, 0, &channel, nullptr};

  const size_t bytes = size_t{kWidth} * kHeight * vessaro::ConvertedBitCount(format) / 8;
  vessaro::bench::LoopTimer timer;
  vessaro::bench::MemcpyFloor floor({bytes});
  for (auto _ : state) {
    ++info.frameNumber;  // a new frame each time, as the card numbers them
    timer.Start();
    vessaro::CardChannels::SnapThreadCallbackEx(&info);
    benchmark::DoNotOptimize(channel.frameBuffer.get());
    timer.Stop();
    floor.Run();
  }
  channels.Capture();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  vessaro::bench::ReportAgainstFloor(state, "memcpy", timer.meanSeconds(), floor.meanSeconds());
}

}  // namespace

BENCHMARK(BM_SnapCallback)->ArgName("format")->Arg(5)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
