// SPDX-License-Identifier: LGPL-2.1-or-later
// The exact turns (TurnWindow) of four 768 x 576 pictures, as a generation-2
// call turns its four channels, on every instruction set the kernels were
// built for that this processor runs and on the plain C++ path, beside floors
// measured in the same loop: a memcpy of the bytes the turn writes, and
// cv::rotate of the same pictures. Each of the three has buffers of its own
// and the order alternates, so that all three meet the same caches.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "BenchSupport.h"
#include "PictureTurn.h"
#include "SimdTargets.h"

namespace {

constexpr int kWidth = 768;
constexpr int kHeight = 576;
constexpr int kPictures = 4;
constexpr int kMargin = 16;

struct Variant {
  const char* name;
  vessaro::Turn turn;
  int rotateCode;  // cv::rotate's code for the same turn
  bool cropped;    // kMargin pixels off each side of the turned picture
};

const Variant kVariants[] = {
    {"cw90", vessaro::Turn::kClockwise, cv::ROTATE_90_CLOCKWISE, false},
    {"ccw90", vessaro::Turn::kAnticlockwise, cv::ROTATE_90_COUNTERCLOCKWISE, false},
    {"180", vessaro::Turn::kHalf, cv::ROTATE_180, false},
    {"cw90+crop16", vessaro::Turn::kClockwise, cv::ROTATE_90_CLOCKWISE, true},
};

void BM_Turn(benchmark::State& state, int channels, const Variant& variant,
             const vessaro::SimdTarget& target) {
  vessaro::ForceSimdTarget(target.bits);
  const int type = CV_8UC(channels);
  const CvSize turned = vessaro::TurnedSize(variant.turn, kWidth, kHeight);
  const int margin = variant.cropped ? kMargin : 0;
  const CvRect window =
      cvRect(margin, margin, turned.width - 2 * margin, turned.height - 2 * margin);

  cv::RNG random(1);
  std::array<cv::Mat, kPictures> sources, destinations, rotated;
  for (int p = 0; p < kPictures; ++p) {
    sources[p].create(kHeight, kWidth, type);
    random.fill(sources[p], cv::RNG::UNIFORM, 0, 256);
    destinations[p].create(window.height, window.width, type);
    rotated[p].create(turned.height, turned.width, type);
  }
  const size_t windowBytes = static_cast<size_t>(window.width) * window.height * channels;
  vessaro::bench::MemcpyFloor memcpyFloor(std::vector<size_t>(kPictures, windowBytes));
  vessaro::TurnScratch scratch;
  vessaro::bench::LoopTimer rotateTimer;
  double turnSeconds = 0;

  auto turn = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < kPictures; ++p) {
      const cv::Mat& from = sources[p];
      vessaro::TurnWindow(vessaro::PixelView{from.data, from.step, from.cols, from.rows, channels},
                          variant.turn, window, destinations[p].data, destinations[p].step,
                          scratch);
    }
    benchmark::DoNotOptimize(destinations[0].data);
    benchmark::ClobberMemory();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    turnSeconds += seconds;
  };
  auto rotate = [&] {
    rotateTimer.Start();
    for (int p = 0; p < kPictures; ++p) cv::rotate(sources[p], rotated[p], variant.rotateCode);
    benchmark::DoNotOptimize(rotated[0].data);
    benchmark::ClobberMemory();
    rotateTimer.Stop();
  };
  bool turnFirst = true;
  for (auto _ : state) {
    if (turnFirst) turn();
    memcpyFloor.Run();
    rotate();
    if (!turnFirst) turn();
    turnFirst = !turnFirst;
  }
  const double turnMean = state.iterations() ? turnSeconds / state.iterations() : 0;
  vessaro::ForceSimdTarget(0);
  state.SetLabel(std::to_string(channels * 8) + "-bit " + variant.name + ", " + target.name);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(windowBytes) * kPictures);
  state.counters["turn_us"] = turnMean * 1e6;
  vessaro::bench::ReportAgainstFloor(state, "memcpy", turnMean, memcpyFloor.meanSeconds());
  vessaro::bench::ReportAgainstFloor(state, "rotate", turnMean, rotateTimer.meanSeconds());
}

}  // namespace

int main(int argc, char** argv) {
  for (const vessaro::SimdTarget& target : vessaro::SimdTargets()) {
    for (int channels : {1, 3}) {
      for (const Variant& variant : kVariants) {
        const std::string name =
            "BM_Turn/" + std::to_string(channels * 8) + "bit/" + variant.name + "/" + target.name;
        benchmark::RegisterBenchmark(name.c_str(), BM_Turn, channels, variant, target)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
