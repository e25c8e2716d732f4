// SPDX-License-Identifier: LGPL-2.1-or-later
// GetCaptureImage for four 768 x 576 channels, the way hosts call it, and
// GetChannelImage for one of them, beside floors measured in the same run:
// - HandedBack: the host hands the same vector back on every call (the
//   pattern docs/performance.md recommends);
// - Released: the host releases its pictures after each call and passes a
//   new vector, beside the same vector handed back in the same loop; warm,
//   and in fresh processes after different histories of what the process
//   freed before, with the resident set over a bounded run;
// - FirstCall: the first call of a fresh process;
// - ChannelImage: GetChannelImage of one channel, the picture handed back.
// Floors: a memcpy of the bytes handed out (in the same loop; for the cropped
// variants also one memcpy per row of the window, as a window copy must; for Released also into
// blocks malloc'd and freed as the pattern makes the allocator do, for
// FirstCall into blocks of a fresh process), cv::rotate of the same pictures
// and the bare sampler (cvGetQuadrangleSubPix) for the turned variants.
// Also how long the picture call holds a channel's lock: the locked copy.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>

#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/core.hpp>

#include <vessaro/CGSim.h>
#include <vessaro/CVessaro.h>

#include "BenchSupport.h"
#include "CardChannels.h"
#include "HostPath.h"
#include "ImagePipeline.h"
#include "VideoFormat.h"

namespace {

constexpr int kWidth = 768;
constexpr int kHeight = 576;
constexpr int kChannels = 4;
constexpr int kMargin = 16;

enum Variant { kPlain, kCropped, kCw90, kCcw90, kHalfTurn, kCw90Cropped };

const char* VariantName(int variant) {
  static const char* const names[] = {"none", "none+crop16", "cw90", "ccw90", "180", "cw90+crop16"};
  return names[variant];
}

tagRotateType TurnOf(int variant) {
  switch (variant) {
    case kCw90:
    case kCw90Cropped:
      return ROTATE_CW90;
    case kCcw90:
      return ROTATE_CCW90;
    case kHalfTurn:
      return ROTATE_180;
    default:
      return ROTATE_NONE;
  }
}

bool Cropped(int variant) { return variant == kCropped || variant == kCw90Cropped; }

std::string ConfigPath() { return vessaro::win32::HostExecutableDirectory() + "/CardConfig.xml"; }

void WriteConfig(int videoFormat, int variant) {
  const std::string m = std::to_string(Cropped(variant) ? kMargin : 0);
  std::ofstream out(ConfigPath(), std::ios::trunc);
  out << "<Config><CardParam><CardType>qp</CardType><VideoFormat>" << videoFormat
      << "</VideoFormat><VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>"
         "<AssemblyType>0</AssemblyType>";
  for (int i = 0; i < kChannels; ++i)
    out << "<Capture><ImageSize width=\"" << kWidth << "\" height=\"" << kHeight
        << "\"/><ImageParam brightness=\"128\" contrast=\"128\" hue=\"128\" "
           "saturation=\"128\"/><Crop left=\""
        << m << "\" right=\"" << m << "\" top=\"" << m << "\" bottom=\"" << m << "\"/><Rotate>"
        << TurnOf(variant) << "</Rotate></Capture>";
  out << "</Config>";
}

std::vector<uint8_t> RandomFrame(size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> frame(bytes);
  for (uint8_t& b : frame) b = static_cast<uint8_t>(random());
  return frame;
}

int PictureChannels(int videoFormat) { return vessaro::ConvertedBitCount(videoFormat) / 8; }

/// A capture object over four simulated channels that each captured one
/// random frame; snapping is stopped again, so the locks are free.
class Rig {
 public:
  Rig(int videoFormat, int variant) {
    CGSimReset(kChannels);
    CGSimSetTraceEnabled(0);
    WriteConfig(videoFormat, variant);
    object_ = std::make_unique<CVessaro>();
    object_->InitCard();
    object_->Capture();
    for (int card = 1; card <= kChannels; ++card) {
      const std::vector<uint8_t> frame = RandomFrame(
          size_t{kWidth} * kHeight * PictureChannels(videoFormat), static_cast<unsigned>(card));
      CGSimSetFrame(card, frame.data(), frame.size());
      CGSimDeliverFrames(card, 1);
    }
    object_->Capture();
  }
  ~Rig() {
    object_.reset();
    std::remove(ConfigPath().c_str());
  }
  CVessaro& object() { return *object_; }

  /// Sizes of the pictures one call hands out.
  std::vector<size_t> PictureBytes() {
    std::vector<IplImage*> pictures;
    object_->GetCaptureImage(&pictures);
    std::vector<size_t> sizes;
    for (IplImage*& picture : pictures) {
      sizes.push_back(static_cast<size_t>(picture->imageSize));
      cvReleaseImage(&picture);
    }
    return sizes;
  }

 private:
  std::unique_ptr<CVessaro> object_;
};

size_t Sum(const std::vector<size_t>& sizes) {
  size_t total = 0;
  for (size_t s : sizes) total += s;
  return total;
}

/// The turning floors: cv::rotate and the bare sampler turning `count`
/// pictures (one per channel the call hands out) of the channels' size into
/// pictures made beforehand.
class TurnFloors {
 public:
  TurnFloors(int channels, tagRotateType turn, int count) : turn_(turn), count_(count) {
    const float a = turn == ROTATE_180 ? -1.f : 0.f;
    const float b = turn == ROTATE_CW90 ? 1.f : turn == ROTATE_CCW90 ? -1.f : 0.f;
    const float m[6] = {a, b, kWidth * 0.5f, -b, a, kHeight * 0.5f};
    std::copy(m, m + 6, matrix_);
    cv::RNG random(1);
    for (int i = 0; i < count_; ++i) {
      sources_[i].create(kHeight, kWidth, CV_8UC(channels));
      random.fill(sources_[i], cv::RNG::UNIFORM, 0, 256);
      const cv::Size size =
          turn == ROTATE_180 ? cv::Size(kWidth, kHeight) : cv::Size(kHeight, kWidth);
      turned_[i].create(size, CV_8UC(channels));
    }
  }
  void Rotate() {
    const int code = turn_ == ROTATE_CW90    ? cv::ROTATE_90_CLOCKWISE
                     : turn_ == ROTATE_CCW90 ? cv::ROTATE_90_COUNTERCLOCKWISE
                                             : cv::ROTATE_180;
    for (int i = 0; i < count_; ++i) cv::rotate(sources_[i], turned_[i], code);
    benchmark::DoNotOptimize(turned_[0].data);
  }
  void Sample() {
    CvMat matrix = cvMat(2, 3, CV_32FC1, matrix_);
    for (int i = 0; i < count_; ++i) {
      IplImage source = cvIplImage(sources_[i]);
      IplImage turned = cvIplImage(turned_[i]);
      cvGetQuadrangleSubPix(&source, &turned, &matrix);
    }
    benchmark::DoNotOptimize(turned_[0].data);
  }

 private:
  tagRotateType turn_;
  int count_;
  float matrix_[6] = {};
  std::array<cv::Mat, kChannels> sources_;
  std::array<cv::Mat, kChannels> turned_;
};

/// A memcpy of the cropped windows of `count` channels, one call per row,
/// from frames of the channels' size into blocks of the pictures' size: what any copy of a
/// window pays that cannot be one block copy (with the CPU's string copy,
/// a block copy of under a megabyte writes whole cache lines without first
/// reading them; rows of a window cannot).
class WindowMemcpyFloor {
 public:
  WindowMemcpyFloor(int pixelBytes, int margin, int count)
      : count_(count),
        frameStep_(size_t{kWidth} * pixelBytes),
        rowBytes_(size_t(kWidth - 2 * margin) * pixelBytes),
        step_((rowBytes_ + 3) & ~size_t{3}),
        rows_(size_t(kHeight - 2 * margin)),
        offset_(size_t(margin) * frameStep_ + size_t(margin) * pixelBytes) {
    for (int i = 0; i < count_; ++i) {
      frames_[i].assign(frameStep_ * kHeight, 1);
      pictures_[i].assign(step_ * rows_, 0);
    }
  }
  void Run() {
    timer_.Start();
    for (int i = 0; i < count_; ++i)
      for (size_t row = 0; row < rows_; ++row)
        std::memcpy(pictures_[i].data() + row * step_,
                    frames_[i].data() + offset_ + row * frameStep_, rowBytes_);
    benchmark::ClobberMemory();
    timer_.Stop();
  }
  double meanSeconds() const { return timer_.meanSeconds(); }

 private:
  int count_;
  size_t frameStep_, rowBytes_, step_, rows_, offset_;
  std::array<std::vector<uint8_t>, kChannels> frames_, pictures_;
  vessaro::bench::LoopTimer timer_;
};

/// Runs `call` in the benchmark loop (its time alone is the iteration time)
/// and the floors beside it in each iteration, so that call and floors meet
/// the same machine load. `blocks`: the bytes of each picture the call hands
/// out, one per channel.
/// `pattern`, when given, is another way of calling, timed in the same
/// iterations and reported as the floor named `patternName`; it runs before
/// the call in every other iteration and after it in the others, so that
/// neither always meets the caches the other (or the floors) left.
template <typename Call>
void MeasureAgainstFloors(benchmark::State& state, int videoFormat, int variant,
                          const std::vector<size_t>& blocks, Call call, bool freshFloor,
                          const char* patternName = nullptr,
                          const std::function<void()>& pattern = {}) {
  const tagRotateType turn = TurnOf(variant);
  const int count = static_cast<int>(blocks.size());
  TurnFloors floors(PictureChannels(videoFormat), turn, count);
  vessaro::bench::MemcpyFloor memcpyFloor(blocks);
  const bool unturnedCrop = turn == ROTATE_NONE && Cropped(variant);
  std::optional<WindowMemcpyFloor> windowFloor;
  if (unturnedCrop) windowFloor.emplace(PictureChannels(videoFormat), kMargin, count);
  vessaro::bench::LoopTimer rotateTimer, samplerTimer, patternTimer;
  double callSeconds = 0;
  long faults = 0;
  bool patternFirst = false;
  const auto runPattern = [&] {
    patternTimer.Start();
    pattern();
    patternTimer.Stop();
  };
  for (auto _ : state) {
    patternFirst = !patternFirst;
    if (pattern && patternFirst) runPattern();
    const long faultsBefore = vessaro::bench::PageFaults();
    const auto start = std::chrono::steady_clock::now();
    call();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    faults += vessaro::bench::PageFaults() - faultsBefore;
    state.SetIterationTime(seconds);
    callSeconds += seconds;
    if (pattern && !patternFirst) runPattern();
    memcpyFloor.Run();
    if (windowFloor) windowFloor->Run();
    if (turn != ROTATE_NONE) {
      rotateTimer.Start();
      floors.Rotate();
      rotateTimer.Stop();
      samplerTimer.Start();
      floors.Sample();
      samplerTimer.Stop();
    }
  }
  const size_t bytes = Sum(blocks);
  state.SetLabel(std::to_string(PictureChannels(videoFormat) * 8) + "-bit " + VariantName(variant));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  const double mean =
      state.iterations() ? callSeconds / static_cast<double>(state.iterations()) : 0;
  state.counters["call_us"] = mean * 1e6;
  state.counters["faults_per_call"] =
      state.iterations() ? static_cast<double>(faults) / static_cast<double>(state.iterations())
                         : 0;
  vessaro::bench::ReportAgainstFloor(state, "memcpy", mean, memcpyFloor.meanSeconds());
  if (windowFloor)
    vessaro::bench::ReportAgainstFloor(state, "memcpy_rows", mean, windowFloor->meanSeconds());
  if (freshFloor)
    vessaro::bench::ReportAgainstFloor(state, "fresh", mean,
                                       vessaro::bench::FreshMemcpyFloorSeconds(blocks));
  if (pattern)
    vessaro::bench::ReportAgainstFloor(state, patternName, mean, patternTimer.meanSeconds());
  if (turn != ROTATE_NONE) {
    vessaro::bench::ReportAgainstFloor(state, "rotate", mean, rotateTimer.meanSeconds());
    vessaro::bench::ReportAgainstFloor(state, "sampler", mean, samplerTimer.meanSeconds());
  }
}

/// The host hands the same vector back on every call.
void BM_HandedBack(benchmark::State& state) {
  const int videoFormat = static_cast<int>(state.range(0));
  const int variant = static_cast<int>(state.range(1));
  Rig rig(videoFormat, variant);
  const std::vector<size_t> blocks = rig.PictureBytes();
  std::vector<IplImage*> pictures;
  rig.object().GetCaptureImage(&pictures);
  MeasureAgainstFloors(
      state, videoFormat, variant, blocks,
      [&] {
        rig.object().GetCaptureImage(&pictures);
        benchmark::DoNotOptimize(pictures.data());
      },
      false);
  for (IplImage*& picture : pictures) cvReleaseImage(&picture);
}

/// The host releases its pictures after each call and passes a new vector;
/// the time includes the release, which is where the allocator trims.
/// Beside it, in the same iterations, the same vector handed back
/// ("handed_back").
void BM_Released(benchmark::State& state) {
  const int videoFormat = static_cast<int>(state.range(0));
  const int variant = static_cast<int>(state.range(1));
  Rig rig(videoFormat, variant);
  const std::vector<size_t> blocks = rig.PictureBytes();
  std::vector<IplImage*> kept;
  rig.object().GetCaptureImage(&kept);
  MeasureAgainstFloors(
      state, videoFormat, variant, blocks,
      [&] {
        std::vector<IplImage*> pictures;
        rig.object().GetCaptureImage(&pictures);
        benchmark::DoNotOptimize(pictures.data());
        for (IplImage*& picture : pictures) cvReleaseImage(&picture);
      },
      true, "handed_back",
      [&] {
        rig.object().GetCaptureImage(&kept);
        benchmark::DoNotOptimize(kept.data());
      });
  for (IplImage*& picture : kept) cvReleaseImage(&picture);
}

/// GetChannelImage of channel 0, the host handing its picture back on every
/// call, against the floors of that one channel's picture.
void BM_ChannelImage(benchmark::State& state) {
  const int videoFormat = static_cast<int>(state.range(0));
  const int variant = static_cast<int>(state.range(1));
  Rig rig(videoFormat, variant);
  IplImage* picture = nullptr;
  if (rig.object().GetChannelImage(0, &picture) != 1) {
    state.SkipWithError("GetChannelImage gave no picture");
    return;
  }
  const std::vector<size_t> blocks{static_cast<size_t>(picture->imageSize)};
  MeasureAgainstFloors(
      state, videoFormat, variant, blocks,
      [&] {
        rig.object().GetChannelImage(0, &picture);
        benchmark::DoNotOptimize(picture->imageData);
      },
      false);
  cvReleaseImage(&picture);
}

/// The first GetCaptureImage of a fresh process, beside the first malloc and
/// memcpy of the same blocks in another fresh process.
void BM_FirstCall(benchmark::State& state) {
  const int videoFormat = static_cast<int>(state.range(0));
  const int variant = static_cast<int>(state.range(1));
  std::vector<size_t> blocks;
  {
    Rig rig(videoFormat, variant);
    blocks = rig.PictureBytes();
  }
  WriteConfig(videoFormat, variant);
  const double mean = vessaro::bench::RunFreshProcesses(
      state, {"call", std::to_string(videoFormat), std::to_string(variant)});
  std::vector<std::string> floorArguments{"memcpy"};
  for (size_t b : blocks) floorArguments.push_back(std::to_string(b));
  double floor = 0;
  const int floorRuns = 5;
  for (int i = 0; i < floorRuns; ++i)
    floor += vessaro::bench::SecondsInFreshProcess(floorArguments) / floorRuns;
  std::remove(ConfigPath().c_str());
  state.SetLabel(std::to_string(PictureChannels(videoFormat) * 8) + "-bit " + VariantName(variant));
  state.counters["call_us"] = mean * 1e6;
  vessaro::bench::ReportAgainstFloor(state, "first_memcpy", mean, floor);
  vessaro::bench::ReportAgainstFloor(state, "memcpy", mean,
                                     vessaro::bench::MemcpyFloorSeconds(Sum(blocks)));
}

/// What a fresh process has done with its allocator before the capture
/// object is made.
enum History {
  kNothingFreed,     // glibc's thresholds as a process starts
  kFreedOnePicture,  // freed a block just above one picture: the worst case
  kFreedLarge,       // freed a 24 MiB block: thresholds already high
  kHostMallopt,      // the host set the thresholds itself (mallopt)
  kTuningOff,        // VESSARO_MALLOC_TUNING=0, nothing freed
};

const char* HistoryName(int history) {
  static const char* const names[] = {"nothing freed before", "freed one picture's size before",
                                      "freed 24 MiB before", "host called mallopt",
                                      "VESSARO_MALLOC_TUNING=0"};
  return names[history];
}

/// The released-after-each-call pattern in fresh processes of their own,
/// after `history`, beside the same vector handed back in other fresh
/// processes with the same history ("x_handed_back"). Mean of 40 calls after
/// the first; the resident set over a bounded run of released calls
/// (rss_*: after the first call, the largest; VESSARO_BENCH_FOOTPRINT_SECONDS
/// sets the run, 1 s by default).
void BM_ReleasedFreshProcess(benchmark::State& state) {
  const int videoFormat = static_cast<int>(state.range(0));
  const int variant = static_cast<int>(state.range(1));
  const int history = static_cast<int>(state.range(2));
  WriteConfig(videoFormat, variant);
  const std::vector<std::string> environment =
      history == kTuningOff ? std::vector<std::string>{"VESSARO_MALLOC_TUNING=0"}
                            : std::vector<std::string>{};
  std::vector<double> means;
  const double mean = vessaro::bench::RunFreshProcesses(
      state,
      {"released", std::to_string(videoFormat), std::to_string(variant), std::to_string(history)},
      &means, environment);
  double handedBack = 0, handedBackResident = 0;
  const int floorRuns = 3;
  for (int i = 0; i < floorRuns; ++i) {
    const std::vector<double> figures = vessaro::bench::FiguresInFreshProcess(
        {"handed", std::to_string(videoFormat), std::to_string(variant), std::to_string(history)},
        environment);
    if (figures.size() < 3) continue;
    handedBack += figures[0] / floorRuns;
    handedBackResident += figures[2] / floorRuns;
  }
  std::remove(ConfigPath().c_str());
  state.SetLabel(std::to_string(PictureChannels(videoFormat) * 8) + "-bit " + VariantName(variant) +
                 ", " + HistoryName(history));
  state.counters["call_us"] = mean * 1e6;
  vessaro::bench::ReportAgainstFloor(state, "handed_back", mean, handedBack);
  vessaro::bench::ReportFootprint(state, means);
  state.counters["rss_max_handed_back_MiB"] = handedBackResident;
}

/// The fresh process of BM_FirstCall and BM_ReleasedFreshProcess: "call
/// FORMAT VARIANT" times the first GetCaptureImage (settings written by the
/// parent), "released FORMAT VARIANT HISTORY" the figures of released-after-use
/// calls (PrintReleasedFigures), "handed FORMAT VARIANT HISTORY" those of the
/// same vector handed back, "memcpy BYTES..." the first malloc and memcpy of
/// those blocks.
int ChildMain(int argc, char** argv) {
  const std::string what = argc > 2 ? argv[2] : "";
  if (what == "memcpy") {
    std::vector<size_t> blocks;
    for (int i = 3; i < argc; ++i) blocks.push_back(std::stoul(argv[i]));
    return vessaro::bench::PrintSeconds(vessaro::bench::FirstMemcpySeconds(blocks));
  }
  const bool released = (what == "released" || what == "handed") && argc >= 6;
  if (!released && (what != "call" || argc < 5)) return 2;
  const int videoFormat = std::stoi(argv[3]);
  const int history = released ? std::stoi(argv[5]) : kNothingFreed;
  if (history == kHostMallopt) {
    // What a host may do at its start: keep freed memory in the heap.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  } else if (history == kFreedOnePicture || history == kFreedLarge) {
    // Served by mmap and freed: glibc raises its thresholds to its size.
    const size_t bytes = history == kFreedLarge
                             ? size_t{24} << 20
                             : size_t{kWidth} * kHeight * PictureChannels(videoFormat) + 4096;
    void* block = std::malloc(bytes);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  CGSimReset(kChannels);
  CGSimSetTraceEnabled(0);
  CVessaro object;
  object.InitCard();
  object.Capture();
  for (int card = 1; card <= kChannels; ++card) {
    const std::vector<uint8_t> frame = RandomFrame(
        size_t{kWidth} * kHeight * PictureChannels(videoFormat), static_cast<unsigned>(card));
    CGSimSetFrame(card, frame.data(), frame.size());
    CGSimDeliverFrames(card, 1);
  }
  object.Capture();
  if (what == "released") {
    return vessaro::bench::PrintReleasedFigures([&] {
      std::vector<IplImage*> pictures;
      object.GetCaptureImage(&pictures);
      benchmark::DoNotOptimize(pictures.data());
      for (IplImage*& picture : pictures) cvReleaseImage(&picture);
    });
  }
  if (what == "handed") {
    std::vector<IplImage*> kept;
    const int result = vessaro::bench::PrintReleasedFigures([&] {
      object.GetCaptureImage(&kept);
      benchmark::DoNotOptimize(kept.data());
    });
    for (IplImage*& picture : kept) cvReleaseImage(&picture);
    return result;
  }
  std::vector<IplImage*> pictures;
  const auto start = std::chrono::steady_clock::now();
  object.GetCaptureImage(&pictures);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (pictures.size() != kChannels) return 3;
  for (IplImage*& picture : pictures) cvReleaseImage(&picture);
  return vessaro::bench::PrintSeconds(seconds);
}

/// How long GetCaptureImage holds a channel's lock: the locked copy of one
/// 768 x 576 frame buffer (and of a 767-wide one, copied row by row), with
/// the lock free, as the picture call does it.
void BM_LockedCopy(benchmark::State& state) {
  const int videoFormat = static_cast<int>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  CGSimReset(1);
  CGSimSetTraceEnabled(0);
  vessaro::CardChannels channels{vessaro::ChannelPolicy{}};
  vessaro::ChannelProgram program;
  program.width = width;
  program.height = kHeight;
  program.videoFormat = videoFormat;
  channels.SetDispDesc(&program, 1);
  const int pictureChannels = channels.channel(0).convertedChannels();
  vessaro::ImagePtr picture = vessaro::NewImage(cvSize(width, kHeight), pictureChannels);

  vessaro::bench::LoopTimer timer;
  for (auto _ : state) {
    timer.Start();
    vessaro::CopyFrame(channels, 0, cvRect(0, 0, width, kHeight),
                       reinterpret_cast<uint8_t*>(picture->imageData),
                       static_cast<size_t>(picture->widthStep));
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

BENCHMARK(BM_HandedBack)
    ->ArgNames({"format", "variant"})
    ->ArgsProduct({{5, 1}, {kPlain, kCropped, kCw90, kCcw90, kHalfTurn, kCw90Cropped}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Released)
    ->ArgNames({"format", "variant"})
    ->ArgsProduct({{5, 1}, {kPlain, kCropped, kCw90, kCcw90, kHalfTurn, kCw90Cropped}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReleasedFreshProcess)
    ->ArgNames({"format", "variant", "history"})
    ->ArgsProduct({{5, 1}, {kPlain, kCropped, kCw90}, {kNothingFreed, kFreedOnePicture}})
    ->ArgsProduct({{5, 1}, {kPlain}, {kFreedLarge, kHostMallopt, kTuningOff}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstCall)
    ->ArgNames({"format", "variant"})
    ->ArgsProduct({{5, 1}, {kPlain, kCw90}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelImage)
    ->ArgNames({"format", "variant"})
    ->ArgsProduct({{5, 1}, {kPlain, kCropped, kCw90, kCcw90, kHalfTurn, kCw90Cropped}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LockedCopy)
    ->ArgNames({"format", "width"})
    ->ArgsProduct({{5, 1}, {768, 767}})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == vessaro::bench::kChildFlag) return ChildMain(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
