// SPDX-License-Identifier: LGPL-2.1-or-later
// The V4L2 frame path without a device: one dequeued buffer of 768 x 576 in a
// format vivid offers, through the card's FrameConverter into the card's
// layout, against a floor measured in the same loop: memcpy of the frame
// where the device delivers the card's layout already, OpenCV's cvtColor of
// the same conversion where one is needed. Counters: path_ms, floor_ms and
// ratio (path / floor; the target is at most 1.2).
//
// WholePath: the steps a frame of a plain channel (not turned, not cropped)
// takes after the driver, with the same functions: the conversion into the
// card's slot, the snap callback's CGDataTransform into the channel's frame
// buffer (cgframe::DecodeFrame), the host's copy into its picture; beside
// the same frame converted straight into the frame buffer's layout, then
// copied to the host. Counters: whole_ms, direct_ms, and saving (1 - direct
// / whole: what a conversion that wrote the host's layout would save). The
// driver's buffers come from a ring larger than the caches, as a driver's
// would. The device side (poll, dequeue, requeue) is left out: it only adds
// to the whole.
#include <benchmark/benchmark.h>

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <vessaro/CGVideo.h>
#include <opencv2/imgproc.hpp>

#include "FrameConverter.h"
#include "FrameDecode.h"
#include "FrameFormat.h"

namespace {

using vessaro::cgv4l2::FrameConverter;

constexpr int kWidth = 768, kHeight = 576;

struct PathCase {
  const char* name;
  uint32_t pixelFormat;
  int bitsPerPixel;  // of the device's buffer
  int cardFormat;
  int floorCode;  // cv::ColorConversionCodes; -1: memcpy
};

const PathCase kCases[] = {
    {"YUYV_to_YUV422", V4L2_PIX_FMT_YUYV, 16, VIDEO_FORMAT_YUV422, -1},
    {"BGR24_to_RGB888", V4L2_PIX_FMT_BGR24, 24, VIDEO_FORMAT_RGB888, -1},
    {"RGB565_to_RGB565", V4L2_PIX_FMT_RGB565, 16, VIDEO_FORMAT_RGB565, -1},
    {"YUYV_to_RGB888", V4L2_PIX_FMT_YUYV, 16, VIDEO_FORMAT_RGB888, cv::COLOR_YUV2BGR_YUYV},
    {"UYVY_to_RGB888", V4L2_PIX_FMT_UYVY, 16, VIDEO_FORMAT_RGB888, cv::COLOR_YUV2BGR_UYVY},
    {"YVYU_to_RGB888", V4L2_PIX_FMT_YVYU, 16, VIDEO_FORMAT_RGB888, cv::COLOR_YUV2BGR_YVYU},
    {"YUV420_to_RGB888", V4L2_PIX_FMT_YUV420, 12, VIDEO_FORMAT_RGB888, cv::COLOR_YUV2BGR_I420},
    {"YVU420_to_RGB888", V4L2_PIX_FMT_YVU420, 12, VIDEO_FORMAT_RGB888, cv::COLOR_YUV2BGR_YV12},
    {"NV12_to_RGB888", V4L2_PIX_FMT_NV12, 12, VIDEO_FORMAT_RGB888, cv::COLOR_YUV2BGR_NV12},
    {"NV21_to_RGB888", V4L2_PIX_FMT_NV21, 12, VIDEO_FORMAT_RGB888, cv::COLOR_YUV2BGR_NV21},
    {"RGB24_to_RGB888", V4L2_PIX_FMT_RGB24, 24, VIDEO_FORMAT_RGB888, cv::COLOR_RGB2BGR},
    {"RGB565_to_RGB888", V4L2_PIX_FMT_RGB565, 16, VIDEO_FORMAT_RGB888, cv::COLOR_BGR5652BGR},
    {"GREY_to_RGB888", V4L2_PIX_FMT_GREY, 8, VIDEO_FORMAT_RGB888, cv::COLOR_GRAY2BGR},
};

// A device for libv4lconvert without one: it is a capture device that offers
// the one pixel format (priv points to it) and answers nothing else.
int FakeIoctl(void* priv, int, unsigned long request, void* argument) {
  const uint32_t pixelFormat = *static_cast<const uint32_t*>(priv);
  if (request == VIDIOC_QUERYCAP) {
    auto* capability = static_cast<v4l2_capability*>(argument);
    std::memset(capability, 0, sizeof *capability);
    std::strcpy(reinterpret_cast<char*>(capability->driver), "bench");
    capability->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    capability->device_caps = capability->capabilities;
    return 0;
  }
  if (request == VIDIOC_ENUM_FMT) {
    auto* description = static_cast<v4l2_fmtdesc*>(argument);
    if (description->index == 0 && description->type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
      description->pixelformat = pixelFormat;
      return 0;
    }
  }
  errno = EINVAL;
  return -1;
}

const libv4l_dev_ops kFakeDevice = {nullptr, nullptr, FakeIoctl, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr,   nullptr, nullptr};

struct ConverterDeleter {
  void operator()(v4lconvert_data* data) const { v4lconvert_destroy(data); }
};

/// The source as OpenCV's cvtColor takes it: packed formats one row per
/// line, planar 4:2:0 one block of 1.5 x height rows.
cv::Mat SourceMat(const PathCase& c, std::vector<uint8_t>& bytes) {
  switch (c.bitsPerPixel) {
    case 12:
      return cv::Mat(kHeight * 3 / 2, kWidth, CV_8UC1, bytes.data());
    case 8:
      return cv::Mat(kHeight, kWidth, CV_8UC1, bytes.data());
    case 16:
      return cv::Mat(kHeight, kWidth, CV_8UC2, bytes.data());
    default:
      return cv::Mat(kHeight, kWidth, CV_8UC3, bytes.data());
  }
}

/// A converter of `c`'s device frames into `cardFormat` at the whole size.
struct Converter {
  Converter(const PathCase& c, int cardFormat) : offered(c.pixelFormat) {
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = kWidth;
    format.fmt.pix.height = kHeight;
    format.fmt.pix.pixelformat = c.pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    format.fmt.pix.bytesperline = c.bitsPerPixel == 12 ? kWidth : kWidth * c.bitsPerPixel / 8;
    format.fmt.pix.sizeimage = static_cast<uint32_t>(kWidth * kHeight * c.bitsPerPixel / 8);
    v4l.reset(v4lconvert_create_with_dev_ops(-1, &offered, &kFakeDevice));
    frames = std::make_unique<FrameConverter>(v4l.get(), format, cardFormat, kWidth, kHeight,
                                              vessaro::cgv4l2::Rect{0, 0, kWidth, kHeight});
  }
  uint32_t offered;
  v4l2_format format{};
  std::unique_ptr<v4lconvert_data, ConverterDeleter> v4l;
  std::unique_ptr<FrameConverter> frames;
};

/// Runs `first` and `second` in turn in each iteration of `state`; the
/// seconds each took, summed over the iterations. Wall time: OpenCV's
/// conversions may spread over threads.
template <class First, class Second>
std::pair<double, double> TimeInTurn(benchmark::State& state, First&& first, Second&& second) {
  double one = 0, two = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    first();
    benchmark::ClobberMemory();
    const auto middle = std::chrono::steady_clock::now();
    second();
    benchmark::ClobberMemory();
    one += std::chrono::duration<double>(middle - start).count();
    two += std::chrono::duration<double>(std::chrono::steady_clock::now() - middle).count();
  }
  return {one, two};
}

void BM_FramePath(benchmark::State& state, PathCase c) {
  const size_t sourceBytes = static_cast<size_t>(kWidth) * kHeight * c.bitsPerPixel / 8;
  std::vector<uint8_t> source(sourceBytes);
  std::mt19937 random(7);
  for (uint8_t& b : source) b = static_cast<uint8_t>(random());
  Converter made(c, c.cardFormat);
  FrameConverter& converter = *made.frames;
  const size_t frameBytes =
      static_cast<size_t>(vessaro::cgframe::FrameBytes(kWidth, kHeight, c.cardFormat));
  std::vector<uint8_t> dest(frameBytes), floorDest(frameBytes);
  const cv::Mat sourceMat = SourceMat(c, source);
  cv::Mat floorMat;
  std::string why;
  if (!converter.Convert(source.data(), sourceBytes, dest.data(), why)) {
    state.SkipWithError(("the converter refuses it: " + why).c_str());
    return;
  }
  const auto [path, floor] = TimeInTurn(
      state, [&] { converter.Convert(source.data(), sourceBytes, dest.data(), why); },
      [&] {
        if (c.floorCode < 0)
          std::memcpy(floorDest.data(), source.data(), frameBytes);
        else
          cv::cvtColor(sourceMat, floorMat, c.floorCode);
      });
  const double n = static_cast<double>(state.iterations());
  state.counters["path_ms"] = path / n * 1e3;
  state.counters["floor_ms"] = floor / n * 1e3;
  state.counters["ratio"] = floor > 0 ? path / floor : 0;
  state.SetLabel(c.floorCode < 0 ? "floor: memcpy" : "floor: cv::cvtColor");
}

struct WholeCase {
  const char* name;
  PathCase device;  // the device's format and the card's
  int bitCount;     // of the channel's frame buffer and the host's picture
};

const WholeCase kWholeCases[] = {
    {"WholePath/BGR24_to_RGB888", kCases[1], 24},
    {"WholePath/YUYV_to_RGB888", kCases[3], 24},
    {"WholePath/YUYV_to_YUV422", kCases[0], 24},
    {"WholePath/BGR24_to_ALL8", {"", V4L2_PIX_FMT_BGR24, 24, VIDEO_FORMAT_ALL8, -1}, 8},
};

void BM_WholePath(benchmark::State& state, WholeCase c) {
  const size_t sourceBytes = static_cast<size_t>(kWidth) * kHeight * c.device.bitsPerPixel / 8;
  // More driver buffers than the caches hold: each frame comes from memory.
  const size_t ringSize = std::max<size_t>(4, (size_t{64} << 20) / sourceBytes);
  std::vector<std::vector<uint8_t>> ring(ringSize, std::vector<uint8_t>(sourceBytes));
  std::mt19937 random(7);
  for (auto& buffer : ring)
    for (uint8_t& b : buffer) b = static_cast<uint8_t>(random());
  Converter intoSlot(c.device, c.device.cardFormat);
  const int directFormat = c.bitCount == 8 ? VIDEO_FORMAT_ALL8 : VIDEO_FORMAT_RGB888;
  Converter direct(c.device, directFormat);
  const size_t slotBytes = static_cast<size_t>(
      vessaro::cgframe::FrameBytes(kWidth, kHeight, c.device.cardFormat));
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * c.bitCount / 8;
  std::vector<uint8_t> slot(slotBytes), frameBuffer(frameBytes), picture(frameBytes);
  std::string why;
  size_t next = 0;
  const auto [whole, straight] = TimeInTurn(
      state,
      [&] {
        intoSlot.frames->Convert(ring[next++ % ringSize].data(), sourceBytes, slot.data(), why);
        vessaro::cgframe::DecodeFrame(slot.data(), c.device.cardFormat, kWidth, kHeight,
                                      c.bitCount, true, frameBuffer.data());
        std::memcpy(picture.data(), frameBuffer.data(), frameBytes);
      },
      [&] {
        direct.frames->Convert(ring[next++ % ringSize].data(), sourceBytes, frameBuffer.data(),
                               why);
        std::memcpy(picture.data(), frameBuffer.data(), frameBytes);
      });
  const double n = static_cast<double>(state.iterations());
  state.counters["whole_ms"] = whole / n * 1e3;
  state.counters["direct_ms"] = straight / n * 1e3;
  state.counters["saving"] = whole > 0 ? 1 - straight / whole : 0;
}

const bool kRegistered = [] {
  for (const PathCase& c : kCases)
    benchmark::RegisterBenchmark(c.name, BM_FramePath, c)->Unit(benchmark::kMillisecond);
  for (const WholeCase& c : kWholeCases)
    benchmark::RegisterBenchmark(c.name, BM_WholePath, c)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
