// SPDX-License-Identifier: LGPL-2.1-or-later
// The elements against the bare host loops over the same frames:
// - four vessaro2src elements, one per 768 x 576 channel, pushing into
//   fakesink, against a thread per channel (WaitFrameInfo, then
//   GetChannelImage into a picture handed back);
// - one vessaro1src, the stitched picture of four 768 x 576 cameras, against
//   the bare MergeImage loop (WaitFrameInfo on the first camera, MergeImage,
//   cvReleaseImage).
//
// fakesink normally keeps each buffer until the next one comes (its
// last-sample property). The element then cannot refill the picture it just
// pushed and writes each frame into the other of two pictures, which has
// left the cache meanwhile: that costs as much as everything else the
// element adds, and it is the sink's doing, not the element's, while the
// bare loop refills one hot picture. So the rows the aim holds for run
// fakesink with enable-last-sample=false, where both sides refill a hot
// picture; one GRAY8 row keeps fakesink's default to show that cost.
// Both run in the same iteration on the same simulated cards (free-running at
// 100 frames per second), and each is measured as the process's CPU time per
// frame, the simulator's own work included; the counter "ratio" is the
// element's CPU per frame over the bare loop's (docs/performance.md).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gst/gst.h>

#include <vessaro/CGSim.h>
#include <vessaro/CVessaro.h>
#include <vessaro/Vessaro.h>

namespace {

constexpr int kChannels = 4;
constexpr int kFrames = 300;  // per channel and variant
constexpr double kRate = 100;

double ProcessCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string text(path, length > 0 ? static_cast<size_t>(length) : 0);
  return text.substr(0, text.rfind('/'));
}

void WriteConfig(int videoFormat) {
  std::ofstream out(ProgramFolder() + "/CardConfig.xml", std::ios::trunc);
  out << "<Config><CardParam><CardType>qp</CardType><VideoFormat>" << videoFormat
      << "</VideoFormat><VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>";
  for (int i = 0; i < kChannels; ++i)
    out << "<Capture><ImageSize width=\"768\" height=\"576\"/><ImageParam brightness=\"128\" "
           "contrast=\"128\" hue=\"128\" saturation=\"128\"/><Crop left=\"0\" right=\"0\" "
           "top=\"0\" bottom=\"0\"/><Rotate>3</Rotate></Capture>";
  out << "</Config>";
}

// CPU seconds per frame of the bare loop.
double BareLoop() {
  CVessaro capture;
  capture.InitCard();
  capture.Capture();
  const double start = ProcessCpuSeconds();
  std::vector<std::thread> threads;
  for (int channel = 0; channel < kChannels; ++channel) {
    threads.emplace_back([&capture, channel] {
      IplImage* picture = nullptr;
      int64_t last = -1;
      VessaroFrameInfo info;
      for (int frame = 0; frame < kFrames; ++frame) {
        if (!capture.WaitFrameInfo(channel, last, 2000, &info)) break;
        last = info.frameNumber;
        capture.GetChannelImage(channel, &picture);
        benchmark::DoNotOptimize(picture->imageData[0]);
      }
      cvReleaseImage(&picture);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double cpu = ProcessCpuSeconds() - start;
  capture.Capture();
  return cpu / (kChannels * kFrames);
}

// CPU seconds per frame of the elements into fakesink, which keeps the last
// buffer when `keepLastSample`: four vessaro2src elements, or one vessaro1src
// when `stitched`. 0 when the pipeline failed.
double Elements(bool keepLastSample, bool stitched = false) {
  const std::string sink = std::string(" num-buffers=") + std::to_string(kFrames) +
                           " ! fakesink sync=false enable-last-sample=" +
                           (keepLastSample ? "true " : "false ");
  std::string description;
  if (stitched)
    description = "vessaro1src" + sink;
  else
    for (int channel = 0; channel < kChannels; ++channel)
      description += "vessaro2src channel=" + std::to_string(channel) + sink;
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
  const double start = ProcessCpuSeconds();
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstMessage* end = gst_bus_timed_pop_filtered(
      bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const double cpu = ProcessCpuSeconds() - start;
  const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
  if (end) gst_message_unref(end);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return ok ? cpu / ((stitched ? 1 : kChannels) * kFrames) : 0;
}

// Runs `bare()` and `element()` (each: CPU seconds per frame, 0 when it
// failed) in every iteration, on the same simulated cards, and reports both
// and their ratio; `frames` is the frames one element run pushes.
template <class Bare, class Element>
void Compare(benchmark::State& state, Bare bare, Element element, int frames,
             const std::string& label) {
  CGSimReset(kChannels);
  CGSimSetTraceEnabled(0);
  CGSimSetFrameRate(kRate);
  double bareSum = 0, elementSum = 0;
  for (auto _ : state) {
    const double b = bare();
    const double e = element();
    if (e == 0) {
      state.SkipWithError("the element's pipeline failed (plugin not found?)");
      break;
    }
    bareSum += b;
    elementSum += e;
    state.SetIterationTime(e * frames);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_us_per_frame"] = bareSum / n * 1e6;
  state.counters["element_us_per_frame"] = elementSum / n * 1e6;
  state.counters["ratio"] = bareSum > 0 ? elementSum / bareSum : 0;
  state.SetLabel(label);
}

const char* kKeptLabel = ", fakesink keeps the last buffer";

void ElementAgainstBareLoop(benchmark::State& state) {
  const int videoFormat = static_cast<int>(state.range(0));
  const bool keepLastSample = state.range(1) != 0;
  WriteConfig(videoFormat);
  Compare(
      state, BareLoop, [keepLastSample] { return Elements(keepLastSample); },
      kChannels * kFrames,
      std::string(videoFormat == 5 ? "768x576 GRAY8 x4" : "768x576 BGR x4") +
          (keepLastSample ? kKeptLabel : ""));
}
// Arguments: the VideoFormat (5: 8-bit grey, 1: 24-bit colour), and whether
// fakesink keeps its last buffer.
BENCHMARK(ElementAgainstBareLoop)
    ->Args({5, 0})
    ->Args({1, 0})
    ->Args({5, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// CardSetting.ini beside the program: four unturned 768 x 576 grey cameras,
// no seams.
void WriteCardSetting() {
  CardParam param;
  param.cameraCount = kChannels;
  param.width = 768;
  param.height = 576;
  param.videoFormat = 5;
  SetCardParam(param);
}

// CPU seconds per stitched picture of the bare MergeImage loop: the first
// camera paces it, as it paces vessaro1src.
double BareMergeLoop() {
  Vessaro capture;
  capture.InitCard();
  capture.Capture();
  const double start = ProcessCpuSeconds();
  int64_t last = -1;
  VessaroFrameInfo info;
  for (int frame = 0; frame < kFrames; ++frame) {
    if (!capture.WaitFrameInfo(0, last, 2000, &info)) break;
    last = info.frameNumber;
    IplImage* picture = capture.MergeImage(nullptr);
    benchmark::DoNotOptimize(picture->imageData[0]);
    cvReleaseImage(&picture);
  }
  const double cpu = ProcessCpuSeconds() - start;
  capture.Capture();
  return cpu / kFrames;
}

void StitchedElementAgainstMergeLoop(benchmark::State& state) {
  const bool keepLastSample = state.range(0) != 0;
  WriteCardSetting();
  Compare(
      state, BareMergeLoop, [keepLastSample] { return Elements(keepLastSample, true); }, kFrames,
      std::string("3072x576 GRAY8 stitched") + (keepLastSample ? kKeptLabel : ""));
}
// Argument: whether fakesink keeps its last buffer.
BENCHMARK(StitchedElementAgainstMergeLoop)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  // The plugins of this build, without GST_PLUGIN_PATH.
  gst_registry_scan_path(gst_registry_get(), VESSARO_GST_PLUGIN_BUILD_DIR);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
