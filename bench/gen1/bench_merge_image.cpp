// MergeImage of four 768 x 576 cameras, unturned and turned, beside a memcpy
// of the stitched picture's bytes measured in the same run (and, turned,
// beside OpenCV's sampler turning the four pictures alone). Writes its
// settings file beside the program and removes it afterwards.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <vessaro/CGSim.h>
#include <vessaro/Vessaro.h>

#include "BenchSupport.h"
#include "CardSettingFile.h"

namespace {

constexpr int kCameras = 4;
constexpr int kWidth = 768;
constexpr int kHeight = 576;

/// Seconds for OpenCV's sampler alone to turn the four camera pictures into
/// images made beforehand (best of several rounds): the floor of turning.
double SamplerFloorSeconds(const std::vector<std::vector<unsigned char>>& frames) {
  float turn[6] = {0.0f, 1.0f, kWidth * 0.5f, -1.0f, 0.0f, kHeight * 0.5f};
  CvMat matrix = cvMat(2, 3, CV_32FC1, turn);
  std::vector<IplImage*> sources, turned;
  for (const std::vector<unsigned char>& frame : frames) {
    IplImage* source = cvCreateImageHeader(cvSize(kWidth, kHeight), IPL_DEPTH_8U, 1);
    cvSetData(source, const_cast<unsigned char*>(frame.data()), kWidth);
    sources.push_back(source);
    turned.push_back(cvCreateImage(cvSize(kHeight, kWidth), IPL_DEPTH_8U, 1));
  }
  double best = 1e9;
  for (int round = 0; round < 20; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (size_t p = 0; p < sources.size(); ++p) cvGetQuadrangleSubPix(sources[p], turned[p], &matrix);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  for (size_t p = 0; p < sources.size(); ++p) {
    cvReleaseImageHeader(&sources[p]);
    cvReleaseImage(&turned[p]);
  }
  return best;
}

void BM_MergeImage(benchmark::State& state) {
  const int turn = static_cast<int>(state.range(0));
  CGSimReset(kCameras);
  CGSimSetTraceEnabled(0);
  CardParam param;
  param.cameraCount = kCameras;
  param.width = kWidth;
  param.height = kHeight;
  param.rotateDirection = turn;
  SetCardParam(param);
  {
    Vessaro vessaro;
    vessaro.InitCard();
    vessaro.Capture();
    std::vector<std::vector<unsigned char>> frames;
    for (int card = 1; card <= kCameras; ++card) {
      std::vector<unsigned char> frame(size_t{kWidth} * kHeight);
      for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i * 7 + card);
      CGSimSetFrame(card, frame.data(), frame.size());
      CGSimDeliverFrames(card, 1);
      frames.push_back(std::move(frame));
    }

    size_t bytes = 0;
    vessaro::bench::LoopTimer timer;
    for (auto _ : state) {
      timer.Start();
      IplImage* picture = vessaro.MergeImage(nullptr);
      benchmark::DoNotOptimize(picture->imageData);
      bytes = static_cast<size_t>(picture->imageSize);
      cvReleaseImage(&picture);
      timer.Stop();
    }
    vessaro.Capture();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    vessaro::bench::ReportAgainstFloor(state, "memcpy", timer.meanSeconds(),
                                       vessaro::bench::MemcpyFloorSeconds(bytes));
    if (turn != 0) {
      vessaro::bench::ReportAgainstFloor(state, "sampler", timer.meanSeconds(),
                                         SamplerFloorSeconds(frames));
    }
  }
  std::remove(vessaro::CardSettingFilePath().c_str());
}

}  // namespace

BENCHMARK(BM_MergeImage)->ArgName("turn")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
