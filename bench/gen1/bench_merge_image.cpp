// SPDX-License-Identifier: LGPL-2.1-or-later
// MergeImage of four 768 x 576 cameras, unturned and turned, the way hosts
// call it, beside floors measured in the same run:
// - Released: the host releases each stitched picture after use (MergeImage
//   hands out a new picture on every call);
// - FirstCall: the first call of a fresh process;
// - ReleasedFreshProcess: the released pattern in fresh processes, with the
//   resident set over a bounded run.
// Floors: a memcpy of the stitched picture's bytes; turned, also
// 4 x cv::rotate + cv::hconcat of the same camera pictures into pictures made
// beforehand, and the bare sampler (cvGetQuadrangleSubPix) turning the four.
// Writes its settings file beside the program and removes it afterwards.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <vessaro/CGSim.h>
#include <vessaro/Vessaro.h>

#include "BenchSupport.h"
#include "CardSettingFile.h"

namespace {

constexpr int kCameras = 4;
constexpr int kWidth = 768;
constexpr int kHeight = 576;

std::vector<unsigned char> CameraFrame(int card) {
  std::vector<unsigned char> frame(size_t{kWidth} * kHeight);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<unsigned char>(i * 7 + card + (i >> 11));
  return frame;
}

void WriteSettings(int turn) {
  CardParam param;
  param.cameraCount = kCameras;
  param.width = kWidth;
  param.height = kHeight;
  param.rotateDirection = turn;
  SetCardParam(param);
}

/// A capture object whose four cameras each captured one frame; snapping is
/// stopped again, so the frame locks are free.
void Prepare(Vessaro& vessaro) {
  vessaro.InitCard();
  vessaro.Capture();
  for (int card = 1; card <= kCameras; ++card) {
    const std::vector<unsigned char> frame = CameraFrame(card);
    CGSimSetFrame(card, frame.data(), frame.size());
    CGSimDeliverFrames(card, 1);
  }
  vessaro.Capture();
}

/// The turning floors over the same camera pictures: 4 x cv::rotate +
/// cv::hconcat, and the bare sampler turning the four.
class TurnFloors {
 public:
  TurnFloors() {
    for (int p = 0; p < kCameras; ++p) {
      frames_[p] = CameraFrame(p + 1);
      sources_[p] = cv::Mat(kHeight, kWidth, CV_8UC1, frames_[p].data());
      turned_[p].create(kWidth, kHeight, CV_8UC1);
    }
    stitched_.create(kWidth, kHeight * kCameras, CV_8UC1);
  }
  void RotateAndConcat() {
    for (int p = 0; p < kCameras; ++p) cv::rotate(sources_[p], turned_[p], cv::ROTATE_90_CLOCKWISE);
    cv::hconcat(turned_.data(), kCameras, stitched_);
    benchmark::DoNotOptimize(stitched_.data);
  }
  void Sample() {
    float turn[6] = {0.0f, 1.0f, kWidth * 0.5f, -1.0f, 0.0f, kHeight * 0.5f};
    CvMat matrix = cvMat(2, 3, CV_32FC1, turn);
    for (int p = 0; p < kCameras; ++p) {
      IplImage source = cvIplImage(sources_[p]);
      IplImage turned = cvIplImage(turned_[p]);
      cvGetQuadrangleSubPix(&source, &turned, &matrix);
    }
    benchmark::DoNotOptimize(turned_[0].data);
  }

 private:
  std::array<std::vector<unsigned char>, kCameras> frames_;
  std::array<cv::Mat, kCameras> sources_;
  std::array<cv::Mat, kCameras> turned_;
  cv::Mat stitched_;
};

/// MergeImage with the picture released after each call; the floors run in
/// the same iterations so that they meet the same machine load.
void BM_Released(benchmark::State& state) {
  const int turn = static_cast<int>(state.range(0));
  CGSimReset(kCameras);
  CGSimSetTraceEnabled(0);
  WriteSettings(turn);
  {
    Vessaro vessaro;
    Prepare(vessaro);
    TurnFloors floors;
    // The bytes handed out: the four camera pictures' share of the stitched one.
    vessaro::bench::MemcpyFloor memcpyFloor(
        std::vector<size_t>(kCameras, size_t{kWidth} * kHeight));
    size_t bytes = 0;
    double callSeconds = 0;
    vessaro::bench::LoopTimer rotateTimer, samplerTimer;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      IplImage* picture = vessaro.MergeImage(nullptr);
      benchmark::DoNotOptimize(picture->imageData);
      bytes = static_cast<size_t>(picture->imageSize);
      cvReleaseImage(&picture);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.SetIterationTime(seconds);
      callSeconds += seconds;
      memcpyFloor.Run();
      if (turn != 0) {
        rotateTimer.Start();
        floors.RotateAndConcat();
        rotateTimer.Stop();
        samplerTimer.Start();
        floors.Sample();
        samplerTimer.Stop();
      }
    }
    const double mean =
        state.iterations() ? callSeconds / static_cast<double>(state.iterations()) : 0;
    state.SetLabel(turn ? "turned" : "unturned");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    state.counters["call_us"] = mean * 1e6;
    vessaro::bench::ReportAgainstFloor(state, "memcpy", mean, memcpyFloor.meanSeconds());
    if (turn != 0) {
      vessaro::bench::ReportAgainstFloor(state, "rotate_concat", mean, rotateTimer.meanSeconds());
      vessaro::bench::ReportAgainstFloor(state, "sampler", mean, samplerTimer.meanSeconds());
    }
  }
  std::remove(vessaro::CardSettingFilePath().c_str());
}

/// The first MergeImage of a fresh process, beside the first malloc and
/// memcpy of the stitched picture's bytes in another fresh process.
void BM_FirstCall(benchmark::State& state) {
  const int turn = static_cast<int>(state.range(0));
  WriteSettings(turn);
  const double mean = vessaro::bench::RunFreshProcesses(state, {"call"});
  const size_t bytes = size_t{kWidth} * kHeight * kCameras;
  double floor = 0;
  const int floorRuns = 5;
  for (int i = 0; i < floorRuns; ++i)
    floor += vessaro::bench::SecondsInFreshProcess({"memcpy", std::to_string(bytes)}) / floorRuns;
  std::remove(vessaro::CardSettingFilePath().c_str());
  state.SetLabel(turn ? "turned" : "unturned");
  state.counters["call_us"] = mean * 1e6;
  vessaro::bench::ReportAgainstFloor(state, "first_memcpy", mean, floor);
  vessaro::bench::ReportAgainstFloor(state, "memcpy", mean,
                                     vessaro::bench::MemcpyFloorSeconds(bytes));
}

/// The released pattern in fresh processes of their own (nothing freed
/// before; `tuning` 0 runs them with VESSARO_MALLOC_TUNING=0), beside a
/// memcpy of the stitched picture's bytes. Mean of 40 calls after the first;
/// the resident set over a bounded run (rss_*, as in vessaro-bench-gen2).
void BM_ReleasedFreshProcess(benchmark::State& state) {
  const int turn = static_cast<int>(state.range(0));
  const bool tuning = state.range(1) != 0;
  WriteSettings(turn);
  std::vector<double> means;
  const double mean = vessaro::bench::RunFreshProcesses(
      state, {"released"}, &means,
      tuning ? std::vector<std::string>{} : std::vector<std::string>{"VESSARO_MALLOC_TUNING=0"});
  std::remove(vessaro::CardSettingFilePath().c_str());
  state.SetLabel(std::string(turn ? "turned" : "unturned") +
                 (tuning ? "" : ", VESSARO_MALLOC_TUNING=0"));
  state.counters["call_us"] = mean * 1e6;
  vessaro::bench::ReportAgainstFloor(
      state, "memcpy", mean,
      vessaro::bench::MemcpyFloorSeconds(size_t{kWidth} * kHeight * kCameras));
  vessaro::bench::ReportFootprint(state, means);
}

/// The fresh process of BM_FirstCall and BM_ReleasedFreshProcess: "call"
/// times the first MergeImage (settings written by the parent), "released"
/// gives the figures of released-after-use calls (PrintReleasedFigures),
/// "memcpy BYTES" the first malloc and memcpy of that block.
int ChildMain(int argc, char** argv) {
  const std::string what = argc > 2 ? argv[2] : "";
  if (what == "memcpy" && argc > 3)
    return vessaro::bench::PrintSeconds(vessaro::bench::FirstMemcpySeconds({std::stoul(argv[3])}));
  if (what != "call" && what != "released") return 2;
  CGSimReset(kCameras);
  CGSimSetTraceEnabled(0);
  Vessaro vessaro;
  Prepare(vessaro);
  if (what == "released") {
    return vessaro::bench::PrintReleasedFigures([&] {
      IplImage* picture = vessaro.MergeImage(nullptr);
      benchmark::DoNotOptimize(picture);
      cvReleaseImage(&picture);
    });
  }
  const auto start = std::chrono::steady_clock::now();
  IplImage* picture = vessaro.MergeImage(nullptr);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!picture) return 3;
  cvReleaseImage(&picture);
  return vessaro::bench::PrintSeconds(seconds);
}

}  // namespace

BENCHMARK(BM_Released)
    ->ArgName("turn")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstCall)
    ->ArgName("turn")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ReleasedFreshProcess)
    ->ArgNames({"turn", "tuning"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == vessaro::bench::kChildFlag) return ChildMain(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
