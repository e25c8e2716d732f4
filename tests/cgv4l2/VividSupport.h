// SPDX-License-Identifier: LGPL-2.1-or-later
// Shared by the tests that run against the kernel's vivid driver: finding its
// devices, setting their controls directly, and checking its 75 % colour bars.
// Without a vivid device every test skips (VIVID_OR_SKIP).
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/videodev2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace vivid {

/// The /dev/videoN capture devices of the vivid driver, in node order.
inline std::vector<std::string> Devices() {
  std::vector<std::string> found;
  for (int n = 0; n < 64; ++n) {
    const std::string path = "/dev/video" + std::to_string(n);
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability capability{};
    if (ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0 &&
        std::strcmp(reinterpret_cast<const char*>(capability.driver), "vivid") == 0 &&
        (capability.device_caps & V4L2_CAP_VIDEO_CAPTURE))
      found.push_back(path);
    close(fd);
  }
  return found;
}

#define VIVID_OR_SKIP(count)                                                             \
  do {                                                                                   \
    if (vivid::Devices().size() < static_cast<size_t>(count))                            \
      GTEST_SKIP() << "needs " << (count) << " vivid capture devices (the vivid guest)"; \
  } while (0)

/// A device opened for checks of its own, next to the SDK's use of it.
class Device {
 public:
  explicit Device(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  ~Device() {
    if (fd_ >= 0) close(fd_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  bool ok() const { return fd_ >= 0; }

  /// The control of that name (as VIDIOC_QUERYCTRL gives it), or id 0.
  v4l2_queryctrl Find(const char* name) const {
    v4l2_queryctrl query{};
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (ioctl(fd_, VIDIOC_QUERYCTRL, &query) == 0) {
      if (std::strcmp(reinterpret_cast<const char*>(query.name), name) == 0) return query;
      query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return v4l2_queryctrl{};
  }
  /// The id of the control of that name, found with VIDIOC_QUERY_EXT_CTRL
  /// (which also lists vivid's own classes of controls), or 0.
  uint32_t ControlId(const char* name) const {
    v4l2_query_ext_ctrl query{};
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
    while (ioctl(fd_, VIDIOC_QUERY_EXT_CTRL, &query) == 0) {
      if (std::strcmp(query.name, name) == 0) return query.id;
      query.id |= V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
    }
    return 0;
  }
  /// Sets the control of that name (a button is pressed with 1); false when
  /// the device has no such control or refuses the value.
  bool SetNamed(const char* name, int32_t value) const {
    const uint32_t id = ControlId(name);
    return id != 0 && Set(id, value);
  }
  v4l2_queryctrl Query(uint32_t id) const {
    v4l2_queryctrl query{};
    query.id = id;
    ioctl(fd_, VIDIOC_QUERYCTRL, &query);
    return query;
  }
  bool Set(uint32_t id, int32_t value) const {
    v4l2_control control{id, value};
    return ioctl(fd_, VIDIOC_S_CTRL, &control) == 0;
  }
  int32_t Get(uint32_t id) const {
    v4l2_control control{id, 0};
    return ioctl(fd_, VIDIOC_G_CTRL, &control) == 0 ? control.value : INT32_MIN;
  }
  /// Starts and stops streaming once, so that an "Inject VIDIOC_STREAMON
  /// Error" still pending fails this start and no later one. Needs the
  /// device to be idle.
  void UseUpStreamOnFault() const {
    v4l2_requestbuffers request{};
    request.count = 2;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (ioctl(fd_, VIDIOC_REQBUFS, &request) != 0) return;
    for (uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      ioctl(fd_, VIDIOC_QBUF, &buffer);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ioctl(fd_, VIDIOC_STREAMON, &type) == 0) ioctl(fd_, VIDIOC_STREAMOFF, &type);
    request.count = 0;
    ioctl(fd_, VIDIOC_REQBUFS, &request);
  }
  bool SetInput(int input) const { return ioctl(fd_, VIDIOC_S_INPUT, &input) == 0; }
  int Input() const {
    int input = -1;
    ioctl(fd_, VIDIOC_G_INPUT, &input);
    return input;
  }

  /// The state every test starts from: control values persist across opens,
  /// so each test puts back the picture controls' defaults, switches off the
  /// text overlay ("OSD Text Mode" 2), gives the input its signal ("Standard
  /// Signal Mode" 0) and selects S-Video input 1.
  void Reset() const {
    int input = 1;
    ioctl(fd_, VIDIOC_S_INPUT, &input);
    for (uint32_t id : {V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_HUE, V4L2_CID_SATURATION})
      Set(id, Query(id).default_value);
    const v4l2_queryctrl osd = Find("OSD Text Mode");
    if (osd.id) Set(osd.id, 2);
    // Faults a test set stay set across opens: off again.
    SetNamed("Percentage of Dropped Buffers", 0);
    SetNamed("Wrap Sequence Number", 0);
    const v4l2_queryctrl signal = Find("Standard Signal Mode");
    if (signal.id) Set(signal.id, 0);  // the input has its signal
  }

 private:
  int fd_;
};

/// Resets every vivid device (see Device::Reset).
inline void ResetAll() {
  for (const std::string& path : Devices()) Device(path).Reset();
}

/// Centres of vivid's eight 75 % colour bars, as B, G, R.
inline const std::vector<cv::Vec3b>& BarColours() {
  static const std::vector<cv::Vec3b> bars = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0},
                                              {0, 191, 0},     {191, 0, 191}, {0, 0, 191},
                                              {191, 0, 0},     {0, 0, 0}};
  return bars;
}

/// The mean colour of a small patch at the centre of each of the eight bars
/// of a B, G, R or grey picture, on rows away from line 0 (random on 50 Hz
/// standards) and from the picture's edges.
inline std::vector<cv::Scalar> BarMeans(const cv::Mat& picture) {
  std::vector<cv::Scalar> means;
  const int w = std::max(1, picture.cols / 32), h = std::max(1, picture.rows / 8);
  for (int bar = 0; bar < 8; ++bar) {
    const int x = (2 * bar + 1) * picture.cols / 16 - w / 2;
    const int y = picture.rows / 2 - h / 2;
    means.push_back(cv::mean(picture(cv::Rect(std::max(x, 0), std::max(y, 1), w, h))));
  }
  return means;
}

/// Checks the bars of a B, G, R picture within `tolerance` per channel.
inline ::testing::AssertionResult ShowsColourBars(const cv::Mat& bgr, double tolerance = 14) {
  if (bgr.empty() || bgr.type() != CV_8UC3)
    return ::testing::AssertionFailure() << "no BGR picture";
  const std::vector<cv::Scalar> means = BarMeans(bgr);
  for (int bar = 0; bar < 8; ++bar) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(means[bar][c] - BarColours()[bar][c]) > tolerance)
        return ::testing::AssertionFailure()
               << "bar " << bar << " channel " << c << " is " << means[bar][c] << ", not "
               << int(BarColours()[bar][c]) << " (" << bgr.cols << " x " << bgr.rows << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

/// Checks the bars of a grey picture: each bar's BT.601 luma.
inline ::testing::AssertionResult ShowsGreyBars(const cv::Mat& grey, double tolerance = 14) {
  if (grey.empty() || grey.type() != CV_8UC1)
    return ::testing::AssertionFailure() << "no grey picture";
  const std::vector<cv::Scalar> means = BarMeans(grey);
  for (int bar = 0; bar < 8; ++bar) {
    const cv::Vec3b& c = BarColours()[bar];
    const double luma = 0.114 * c[0] + 0.587 * c[1] + 0.299 * c[2];
    if (std::abs(means[bar][0] - luma) > tolerance)
      return ::testing::AssertionFailure()
             << "bar " << bar << " is " << means[bar][0] << ", not " << luma << " (" << grey.cols
             << " x " << grey.rows << ")";
  }
  return ::testing::AssertionSuccess();
}

/// The platform device of a video node ("vivid.3" for /dev/video3), through
/// sysfs; empty when unknown.
inline std::string PlatformDeviceOf(const std::string& path) {
  const std::string node = path.substr(path.rfind('/') + 1);
  char target[512];
  const std::string link = "/sys/class/video4linux/" + node + "/device";
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  target[n] = '\0';
  const std::string text(target);
  return text.substr(text.rfind('/') + 1);
}

/// Writes `text` to a sysfs file; false when that fails.
inline bool WriteSysfs(const std::string& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

/// Sends the process's stderr into a file while it lives.
class StderrCapture {
 public:
  StderrCapture() : path_("/tmp/cgv4l2-stderr-" + std::to_string(getpid())) {
    std::fflush(stderr);
    saved_ = dup(2);
    FILE* file = std::fopen(path_.c_str(), "w");
    dup2(fileno(file), 2);
    std::fclose(file);
  }
  ~StderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

}  // namespace vivid
