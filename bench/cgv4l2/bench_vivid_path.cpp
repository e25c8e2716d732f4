// SPDX-License-Identifier: LGPL-2.1-or-later
// The whole V4L2 frame path on a vivid card (the vivid guest), per frame,
// for a plain channel of 768 x 576 (not turned, not cropped), in three
// stages measured one after the other in each iteration:
// - sdk: the card SDK alone (dequeue, conversion into static memory,
//   requeue, an empty callback);
// - channel: generation 2 capturing, the host waiting for each frame
//   (adds the channel layer's callback: the copy or conversion of the slot
//   into the channel's frame buffer, the figures, the wake-up);
// - whole: the same, the host also taking each frame's picture with
//   GetChannelImage into a picture it hands back (adds the host's copy).
// Each stage is the process's CPU time over the frames converted (vivid
// makes its frames in a kernel thread, which is not counted). Floors in the
// same iteration, as this thread's CPU time: memcpy of the picture's bytes,
// and cv::cvtColor of the same bytes where the path converts (YUYV to B, G,
// R for card format 0; B, G, R to grey for format 5).
// Counters (ms a frame): sdk_ms, channel_ms, whole_ms, memcpy_ms, cvt_ms;
// slot_copy_ms = channel - sdk (what a conversion straight into the
// channel's frame buffer would save), its share of the whole path, and the
// whole path over the floors; host_copy_ms = whole - channel, and
// picture_call_ms, the host thread's CPU inside GetChannelImage, beside
// memcpy_after_wait_ms, a memcpy of as many bytes in the same place (after
// each wait, while the card captures), and memcpy_into_picture_ms, a memcpy
// from a frame buffer's kind of memory (new[]) into a picture's
// (cvCreateImage).
//
// VESSARO_CARD_SDK=v4l2 must be set. VESSARO_BENCH_FRAMES frames a stage (100
// when unset); the guest's run in the test suite uses a few, to keep it
// working (tests/vivid/README.md says how to run it for the figures).
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <vessaro/CVessaro.h>

#include "CardSdk.h"
#include "HostPath.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 768, kHeight = 576;

double ProcessCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ThreadCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int FramesPerStage() {
  const char* text = std::getenv("VESSARO_BENCH_FRAMES");
  const int frames = text && *text ? std::atoi(text) : 100;
  return frames > 0 ? frames : 100;
}

struct PathCase {
  const char* name;
  int videoFormat;
  int pictureChannels;  // of the host's picture: 3 B, G, R or 1 grey
  int floorCode;        // cv::ColorConversionCodes of the conversion, -1: none
  int floorSourceType;  // its source
};

const PathCase kCases[] = {
    {"RGB888", VIDEO_FORMAT_RGB888, 3, -1, 0},
    {"YUV422", VIDEO_FORMAT_YUV422, 3, cv::COLOR_YUV2BGR_YUYV, CV_8UC2},
    {"ALL8", VIDEO_FORMAT_ALL8, 1, cv::COLOR_BGR2GRAY, CV_8UC3},
};

/// Frames counted by an empty snap callback (the SDK's snap thread).
std::atomic<int> gFrames{0};
int CountFrame(tagSANP_INFO* info) {
  if (info->slotIndex >= 0) gFrames.fetch_add(1);
  return 1;
}

/// Waits until the counter passes `target`; false after a long while.
bool WaitForCount(int target) {
  for (int i = 0; i < 6000 && gFrames.load() < target; ++i) std::this_thread::sleep_for(10ms);
  return gFrames.load() >= target;
}

/// CPU a frame of the card SDK alone on card 1; negative on failure.
double SdkStage(const PathCase& c, int frames) {
  const vessaro::sdk::CardSdkCalls& sdk = vessaro::sdk::Calls();
  HCG card = 0;
  if (sdk.BeginCGCard(1, &card) != CG_OK) return -1;
  gFrames = 0;
  double perFrame = -1;
  if (sdk.CGSetVideoSource(card, 0, 1) == CG_OK &&
      sdk.CGSetVideoFormat(card, c.videoFormat) == CG_OK &&
      sdk.CGSetOutputWindow(card, 0, 0, kWidth, kHeight) == CG_OK &&
      sdk.CGOpenSnapEx(card, &CountFrame, nullptr) == CG_OK &&
      sdk.CGStartSnapEx(card, 0, 1, 2) == CG_OK && WaitForCount(3)) {
    const int from = gFrames.load();
    const double start = ProcessCpuSeconds();
    if (WaitForCount(from + frames))
      perFrame = (ProcessCpuSeconds() - start) / (gFrames.load() - from);
  }
  sdk.EndCGCard(card);
  return perFrame;
}

void WriteConfig(int videoFormat) {
  std::ofstream out(vessaro::win32::HostExecutableDirectory() + "/CardConfig.xml",
                    std::ios::trunc);
  out << "<Config><CardParam><CardType>qp</CardType><VideoFormat>" << videoFormat
      << "</VideoFormat><VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>"
         "<Capture><ImageSize width=\""
      << kWidth << "\" height=\"" << kHeight
      << "\"/><ImageParam brightness=\"128\" contrast=\"128\" hue=\"128\" saturation=\"128\"/>"
         "<Crop left=\"0\" right=\"0\" top=\"0\" bottom=\"0\"/><Rotate>0</Rotate></Capture>"
         "</Config>";
}

/// CPU a frame of generation 2 capturing channel 0, the host doing `take`
/// after each frame (nothing, its picture, a plain copy); `taking` gets the
/// host thread's CPU inside `take`, a frame. Negative on failure.
template <class Take>
double ChannelStage(CVessaro& capture, int frames, Take&& take, double& taking) {
  VessaroFrameInfo info{};
  if (!capture.WaitFrameInfo(0, -1, 10000, &info)) return -1;
  const int64_t from = info.framesConverted;
  const double start = ProcessCpuSeconds();
  taking = 0;
  for (int i = 0; i < frames; ++i) {
    if (!capture.WaitFrameInfo(0, info.frameNumber, 10000, &info)) return -1;
    const double before = ThreadCpuSeconds();
    if (!take()) return -1;
    taking += ThreadCpuSeconds() - before;
  }
  const double cpu = ProcessCpuSeconds() - start;
  taking /= frames;
  return info.framesConverted > from ? cpu / static_cast<double>(info.framesConverted - from) : -1;
}

/// This thread's CPU for one run of `work`, the mean of `runs`.
template <class Work>
double FloorSeconds(int runs, Work&& work) {
  work();  // warm
  const double start = ThreadCpuSeconds();
  for (int i = 0; i < runs; ++i) {
    work();
    benchmark::ClobberMemory();
  }
  return (ThreadCpuSeconds() - start) / runs;
}

/// Set when a case could not be measured: the program then exits with 1, so
/// that the guest's run notices.
bool gFailed = false;
void Fail(benchmark::State& state, const char* why) {
  gFailed = true;
  state.SkipWithError(why);
}

void BM_VividPath(benchmark::State& state, PathCase c) {
  if (std::strcmp(vessaro::sdk::SelectedCardSdk(), "v4l2") != 0) {
    Fail(state, "needs VESSARO_CARD_SDK=v4l2 and vivid's devices (the vivid guest)");
    return;
  }
  const int frames = FramesPerStage();
  WriteConfig(c.videoFormat);
  const size_t pictureBytes = size_t{kWidth} * kHeight * c.pictureChannels;
  std::vector<uint8_t> source(pictureBytes, 7), copy(pictureBytes);
  cv::Mat floorSource, floorResult;
  if (c.floorCode >= 0) floorSource = cv::Mat(kHeight, kWidth, c.floorSourceType, cv::Scalar::all(90));
  // The same copy between the kinds of memory the library copies between: a
  // frame buffer (new[]) into a picture (cvCreateImage).
  std::unique_ptr<uint8_t[]> frameBuffer(new uint8_t[pictureBytes]());
  IplImage* floorPicture = cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_8U, c.pictureChannels);
  double sdk = 0, channel = 0, whole = 0, call = 0, hostMemcpy = 0, memcpyFloor = 0, cvtFloor = 0,
         pictureFloor = 0;
  for (auto _ : state) {
    const double sdkFrame = SdkStage(c, frames);
    double channelFrame = -1, wholeFrame = -1, callFrame = 0, copyFrame = 0, unused = 0;
    {
      CVessaro capture;
      IplImage* picture = nullptr;
      if (capture.InitCard() && capture.Capture() == CardCapturing) {
        channelFrame = ChannelStage(capture, frames, [] { return true; }, unused);
        wholeFrame = ChannelStage(
            capture, frames, [&] { return capture.GetChannelImage(0, &picture) == 1; },
            callFrame);
        // A plain copy of as many bytes where the host's copy runs: after the wait.
        if (ChannelStage(
                capture, frames,
                [&] {
                  std::memcpy(copy.data(), source.data(), pictureBytes);
                  benchmark::ClobberMemory();
                  return true;
                },
                copyFrame) < 0)
          wholeFrame = -1;
      }
      if (picture) cvReleaseImage(&picture);
    }
    if (sdkFrame < 0 || channelFrame < 0 || wholeFrame < 0) {
      Fail(state, "a stage got no frames: are vivid's devices there?");
      cvReleaseImage(&floorPicture);
      return;
    }
    sdk += sdkFrame;
    channel += channelFrame;
    whole += wholeFrame;
    call += callFrame;
    hostMemcpy += copyFrame;
    memcpyFloor += FloorSeconds(20, [&] { std::memcpy(copy.data(), source.data(), pictureBytes); });
    pictureFloor += FloorSeconds(20, [&] {
      std::memcpy(floorPicture->imageData, frameBuffer.get(), pictureBytes);
    });
    if (c.floorCode >= 0)
      cvtFloor += FloorSeconds(5, [&] { cv::cvtColor(floorSource, floorResult, c.floorCode); });
    state.SetIterationTime(wholeFrame);
  }
  cvReleaseImage(&floorPicture);
  const double n = static_cast<double>(state.iterations());
  state.counters["memcpy_into_picture_ms"] = pictureFloor / n * 1e3;
  state.counters["sdk_ms"] = sdk / n * 1e3;
  state.counters["channel_ms"] = channel / n * 1e3;
  state.counters["whole_ms"] = whole / n * 1e3;
  state.counters["slot_copy_ms"] = (channel - sdk) / n * 1e3;
  state.counters["host_copy_ms"] = (whole - channel) / n * 1e3;
  state.counters["picture_call_ms"] = call / n * 1e3;
  state.counters["memcpy_after_wait_ms"] = hostMemcpy / n * 1e3;
  state.counters["memcpy_ms"] = memcpyFloor / n * 1e3;
  state.counters["slot_copy_share"] = whole > 0 ? (channel - sdk) / whole : 0;
  state.counters["whole_per_memcpy"] = memcpyFloor > 0 ? whole / memcpyFloor : 0;
  if (c.floorCode >= 0) {
    state.counters["cvt_ms"] = cvtFloor / n * 1e3;
    state.counters["whole_per_cvt"] = cvtFloor > 0 ? whole / cvtFloor : 0;
  }
}

const bool kRegistered = [] {
  for (const PathCase& c : kCases)
    benchmark::RegisterBenchmark((std::string("VividPath/") + c.name).c_str(), BM_VividPath, c)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return gFailed ? 1 : 0;
}
