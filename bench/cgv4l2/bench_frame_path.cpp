// SPDX-License-Identifier: LGPL-2.1-or-later
// The V4L2 frame path without a device: one dequeued buffer of 768 x 576 in a
// format vivid offers, through the card's FrameConverter into the card's
// layout, against a floor measured in the same loop: memcpy of the frame
// where the device delivers the card's layout already, OpenCV's cvtColor of
// the same conversion where one is needed. Counters: path_ms, floor_ms and
// ratio (path / floor; the target is at most 1.2).
#include <benchmark/benchmark.h>

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <vessaro/CGVideo.h>
#include <opencv2/imgproc.hpp>

#include "FrameConverter.h"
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

void BM_FramePath(benchmark::State& state, PathCase c) {
  const size_t sourceBytes = static_cast<size_t>(kWidth) * kHeight * c.bitsPerPixel / 8;
  std::vector<uint8_t> source(sourceBytes);
  std::mt19937 random(7);
  for (uint8_t& b : source) b = static_cast<uint8_t>(random());
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = kWidth;
  format.fmt.pix.height = kHeight;
  format.fmt.pix.pixelformat = c.pixelFormat;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  format.fmt.pix.bytesperline = c.bitsPerPixel == 12 ? kWidth : kWidth * c.bitsPerPixel / 8;
  format.fmt.pix.sizeimage = static_cast<uint32_t>(sourceBytes);
  uint32_t offered = c.pixelFormat;
  std::unique_ptr<v4lconvert_data, ConverterDeleter> v4l(
      v4lconvert_create_with_dev_ops(-1, &offered, &kFakeDevice));
  FrameConverter converter(v4l.get(), format, c.cardFormat, kWidth, kHeight,
                           {0, 0, kWidth, kHeight});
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
  double path = 0, floor = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    converter.Convert(source.data(), sourceBytes, dest.data(), why);
    benchmark::ClobberMemory();
    auto middle = std::chrono::steady_clock::now();
    if (c.floorCode < 0)
      std::memcpy(floorDest.data(), source.data(), frameBytes);
    else
      cv::cvtColor(sourceMat, floorMat, c.floorCode);
    benchmark::ClobberMemory();
    auto end = std::chrono::steady_clock::now();
    path += std::chrono::duration<double>(middle - start).count();
    floor += std::chrono::duration<double>(end - middle).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["path_ms"] = path / n * 1e3;
  state.counters["floor_ms"] = floor / n * 1e3;
  state.counters["ratio"] = floor > 0 ? path / floor : 0;
  state.SetLabel(c.floorCode < 0 ? "floor: memcpy" : "floor: cv::cvtColor");
}

const bool kRegistered = [] {
  for (const PathCase& c : kCases)
    benchmark::RegisterBenchmark(c.name, BM_FramePath, c)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
