// GetCaptureImage for four 768 x 576 channels, beside floors measured in the
// same run: a memcpy of the bytes handed out, and the bare OpenCV sampler
// turning the same pictures. Also how long the picture call holds a channel's
// lock: the locked copy alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc/imgproc_c.h>

#include <vessaro/CGSim.h>
#include <vessaro/CVessaro.h>

#include "BenchSupport.h"
#include "CardChannels.h"
#include "VideoFormat.h"
#include "HostPath.h"
#include "ImagePipeline.h"

namespace {

constexpr int kWidth = 768;
constexpr int kHeight = 576;
constexpr int kChannels = 4;

enum Variant { kPlain, kCropped, kQuarterTurn, kHalfTurn };

const char* VariantName(int variant) {
  static const char* const names[] = {"none", "none+crop", "cw90", "180"};
  return names[variant];
}

std::string ConfigPath() { return vessaro::win32::HostExecutableDirectory() + "/CardConfig.xml"; }

void WriteConfig(int videoFormat, int variant) {
  const int rotate = variant == kQuarterTurn ? ROTATE_CW90 : variant == kHalfTurn ? ROTATE_180 : ROTATE_NONE;
  const char* crop = variant == kCropped ? "left=\"10\" right=\"20\" top=\"5\" bottom=\"5\""
                                         : "left=\"0\" right=\"0\" top=\"0\" bottom=\"0\"";
  std::ofstream out(ConfigPath(), std::ios::trunc);
  out << "<Config><CardParam><CardType>qp</CardType><VideoFormat>" << videoFormat
      << "</VideoFormat><VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>"
         "<AssemblyType>0</AssemblyType>";
  for (int i = 0; i < kChannels; ++i)
    out << "<Capture><ImageSize width=\"" << kWidth << "\" height=\"" << kHeight
        << "\"/><ImageParam brightness=\"128\" contrast=\"128\" hue=\"128\" saturation=\"128\"/><Crop " << crop
        << "/><Rotate>" << rotate << "</Rotate></Capture>";
  out << "</Config>";
}

std::vector<uint8_t> RandomFrame(size_t bytes) {
  std::mt19937 random(1);
  std::vector<uint8_t> frame(bytes);
  for (uint8_t& b : frame) b = static_cast<uint8_t>(random());
  return frame;
}

/// The bare sampler turning four pictures of the channels' size, as the
/// turned variants do: the floor they are judged against.
class SamplerFloor {
 public:
  SamplerFloor(int pictureChannels, int variant) {
    const bool quarter = variant == kQuarterTurn;
    const float a = quarter ? 0.f : -1.f;
    const float b = quarter ? 1.f : 0.f;
    const float m[6] = {a, b, kWidth * 0.5f, -b, a, kHeight * 0.5f};
    std::copy(m, m + 6, matrix_);
    source_.reset(cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_8U, pictureChannels));
    cvRandArr(&rng_, source_.get(), CV_RAND_UNI, cvScalarAll(0), cvScalarAll(256));
    turned_.reset(cvCreateImage(quarter ? cvSize(kHeight, kWidth) : cvSize(kWidth, kHeight), IPL_DEPTH_8U,
                                pictureChannels));
  }
  void Run() {
    CvMat matrix = cvMat(2, 3, CV_32FC1, matrix_);
    for (int i = 0; i < kChannels; ++i) cvGetQuadrangleSubPix(source_.get(), turned_.get(), &matrix);
    benchmark::DoNotOptimize(turned_->imageData);
  }

 private:
  CvRNG rng_ = cvRNG(1);
  float matrix_[6] = {};
  vessaro::ImagePtr source_;
  vessaro::ImagePtr turned_;
};

/// GetCaptureImage on four channels holding one delivered frame each (no
/// snapping during the loop, so the locks are free). The turned variants also
/// run the bare sampler in each iteration, so call and floor meet the same
/// machine load; the reported time is the call's alone. The memcpy floor is a
/// warm copy of the bytes handed out.
void BM_GetCaptureImage(benchmark::State& state) {
  const int videoFormat = static_cast<int>(state.range(0));
  const int variant = static_cast<int>(state.range(1));
  const int pictureChannels = vessaro::ConvertedBitCount(videoFormat) / 8;
  const bool turned = variant == kQuarterTurn || variant == kHalfTurn;
  CGSimReset(kChannels);
  CGSimSetTraceEnabled(0);
  WriteConfig(videoFormat, variant);
  {
    CVessaro object;
    object.InitCard();
    object.Capture();
    const std::vector<uint8_t> frame = RandomFrame(size_t{kWidth} * kHeight * pictureChannels);
    for (int card = 1; card <= kChannels; ++card) {
      CGSimSetFrame(card, frame.data(), frame.size());
      CGSimDeliverFrames(card, 1);
    }
    object.Capture();

    std::vector<IplImage*> pictures;
    object.GetCaptureImage(&pictures);
    size_t outputBytes = 0;
    for (IplImage* picture : pictures) outputBytes += static_cast<size_t>(picture->imageSize);
    SamplerFloor sampler(pictureChannels, variant);

    vessaro::bench::LoopTimer samplerFloor;
    double callSeconds = 0;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      object.GetCaptureImage(&pictures);
      benchmark::DoNotOptimize(pictures.data());
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      callSeconds += seconds;
      state.SetIterationTime(seconds);

      if (turned) {
        samplerFloor.Start();
        sampler.Run();
        samplerFloor.Stop();
      }
    }
    for (IplImage*& picture : pictures) cvReleaseImage(&picture);

    state.SetLabel(std::to_string(pictureChannels * 8) + "-bit " + VariantName(variant));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(outputBytes));
    const double callMean = state.iterations() ? callSeconds / static_cast<double>(state.iterations()) : 0;
    vessaro::bench::ReportAgainstFloor(state, "memcpy", callMean,
                                       vessaro::bench::MemcpyFloorSeconds(outputBytes));
    if (turned) vessaro::bench::ReportAgainstFloor(state, "sampler", callMean, samplerFloor.meanSeconds());
  }
  std::remove(ConfigPath().c_str());
}

/// How long GetCaptureImage holds a channel's lock: the locked copy of one
/// 768 x 576 frame buffer (and of a 767-wide one, copied row by row), with
/// the lock free, as the picture call does it.
void BM_LockedCopy(benchmark::State& state) {
  const int videoFormat = static_cast<int>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  CGSimReset(1);
  CGSimSetTraceEnabled(0);
  std::array<std::mutex, vessaro::CardChannels::kMaxChannels> locks;
  vessaro::CardChannels channels(locks, vessaro::ChannelPolicy{});
  vessaro::ChannelProgram program;
  program.width = width;
  program.height = kHeight;
  program.videoFormat = videoFormat;
  channels.SetDispDesc(&program, 1);
  vessaro::ImagePtr picture = vessaro::CreatePicture(channels.channel(0));

  vessaro::bench::LoopTimer timer;
  for (auto _ : state) {
    timer.Start();
    vessaro::CopyFrame(channels, 0, *picture);
    benchmark::DoNotOptimize(picture->imageData);
    timer.Stop();
  }
  const size_t bytes = static_cast<size_t>(width) * kHeight * picture->nChannels;
  state.SetLabel(std::to_string(picture->nChannels * 8) + "-bit, width " + std::to_string(width));
  state.counters["hold_us"] = timer.meanSeconds() * 1e6;
  vessaro::bench::ReportAgainstFloor(state, "memcpy", timer.meanSeconds(),
                                     vessaro::bench::MemcpyFloorSeconds(bytes));
}

}  // namespace

BENCHMARK(BM_GetCaptureImage)
    ->ArgNames({"format", "variant"})
    ->ArgsProduct({{5, 1}, {kPlain, kCropped, kQuarterTurn, kHalfTurn}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockedCopy)->ArgNames({"format", "width"})->ArgsProduct({{5, 1}, {768, 767}})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
