// SPDX-License-Identifier: LGPL-2.1-or-later
// The vivid guest's own check, with raw V4L2 calls and no Vessaro code: the
// kernel driver is loaded as four card-like capture devices (the options in
// run-guest.sh), each scales to 768 x 576 and streams, and the S-Video input
// shows 75 % colour bars once the text overlay is off. When this fails, the
// guest is wrong, not the card SDK tested beside it.
//
// Without a vivid device (any ordinary machine) every test skips.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr unsigned kWidth = 768;
constexpr unsigned kHeight = 576;
constexpr int kFramesPerDevice = 5;
// Under TCG on a busy host the guest runs many times slower than real time.
constexpr int kFrameTimeoutMs = 10000;

int Xioctl(int fd, unsigned long request, void* argument) {
  int result;
  do result = ioctl(fd, request, argument);
  while (result == -1 && errno == EINTR);
  return result;
}

std::string Errno() { return std::strerror(errno); }

/// An open video node; closes on destruction.
class Device {
 public:
  explicit Device(std::string path) : path_(std::move(path)) {
    fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  ~Device() {
    if (fd_ >= 0) close(fd_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

/// The vivid capture nodes, in /dev/video order.
std::vector<std::string> VividNodes() {
  std::vector<std::string> nodes;
  for (int number = 0; number < 64; ++number) {
    const std::string path = "/dev/video" + std::to_string(number);
    Device device(path);
    v4l2_capability capability{};
    if (device.fd() < 0 || Xioctl(device.fd(), VIDIOC_QUERYCAP, &capability) != 0) continue;
    const uint32_t caps = capability.capabilities & V4L2_CAP_DEVICE_CAPS ? capability.device_caps
                                                                         : capability.capabilities;
    if (std::string(reinterpret_cast<const char*>(capability.driver)) == "vivid" &&
        (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))
      nodes.push_back(path);
  }
  return nodes;
}

/// The id of the control called NAME, 0 when the device has none.
uint32_t ControlId(int fd, const std::string& name) {
  v4l2_queryctrl query{};
  query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (Xioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
    if (name == reinterpret_cast<const char*>(query.name)) return query.id;
    query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  return 0;
}

/// Selects INPUT on PAL, resets the picture controls (vivid keeps their values
/// across close and open, and brightness's range depends on the input), turns
/// the text overlay off and sets 768 x 576 RGB24.
void Prepare(const Device& device, int input) {
  const int fd = device.fd();
  ASSERT_EQ(Xioctl(fd, VIDIOC_S_INPUT, &input), 0) << device.path() << ": " << Errno();
  v4l2_std_id standard = V4L2_STD_PAL;
  ASSERT_EQ(Xioctl(fd, VIDIOC_S_STD, &standard), 0) << device.path() << ": " << Errno();
  for (uint32_t id : {V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_SATURATION, V4L2_CID_HUE}) {
    v4l2_queryctrl query{};
    query.id = id;
    ASSERT_EQ(Xioctl(fd, VIDIOC_QUERYCTRL, &query), 0) << device.path() << ": " << Errno();
    v4l2_control control{id, query.default_value};
    ASSERT_EQ(Xioctl(fd, VIDIOC_S_CTRL, &control), 0) << device.path() << ": " << Errno();
  }
  const uint32_t osd = ControlId(fd, "OSD Text Mode");
  ASSERT_NE(osd, 0u) << device.path() << " has no \"OSD Text Mode\" control";
  v4l2_control noText{osd, 2};
  ASSERT_EQ(Xioctl(fd, VIDIOC_S_CTRL, &noText), 0) << device.path() << ": " << Errno();

  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = kWidth;
  format.fmt.pix.height = kHeight;
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
  format.fmt.pix.field = V4L2_FIELD_INTERLACED;
  ASSERT_EQ(Xioctl(fd, VIDIOC_S_FMT, &format), 0) << device.path() << ": " << Errno();
  ASSERT_EQ(format.fmt.pix.width, kWidth) << device.path() << " does not scale";
  ASSERT_EQ(format.fmt.pix.height, kHeight) << device.path() << " does not scale";
  ASSERT_EQ(format.fmt.pix.pixelformat, V4L2_PIX_FMT_RGB24) << device.path();
}

/// mmap streaming on one device: buffers queued and streaming on while it lives.
class Stream {
 public:
  struct Frame {
    const uint8_t* pixels = nullptr;
    uint32_t bytesPerLine = 0;
    uint32_t bytesUsed = 0;
    uint32_t sequence = 0;
  };

  explicit Stream(const Device& device) : device_(device) {}
  ~Stream() {
    if (streaming_) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Xioctl(device_.fd(), VIDIOC_STREAMOFF, &type);
    }
    for (auto& mapping : mappings_) munmap(mapping.first, mapping.second);
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    Xioctl(device_.fd(), VIDIOC_REQBUFS, &none);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  /// Allocates, maps and queues the buffers and starts streaming.
  void start() {
    const int fd = device_.fd();
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(Xioctl(fd, VIDIOC_G_FMT, &format), 0) << device_.path() << ": " << Errno();
    bytesPerLine_ = format.fmt.pix.bytesperline;
    v4l2_requestbuffers request{};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(Xioctl(fd, VIDIOC_REQBUFS, &request), 0) << device_.path() << ": " << Errno();
    ASSERT_GE(request.count, 2u) << device_.path();
    for (uint32_t index = 0; index < request.count; ++index) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = index;
      ASSERT_EQ(Xioctl(fd, VIDIOC_QUERYBUF, &buffer), 0) << device_.path() << ": " << Errno();
      void* pixels =
          mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
      ASSERT_NE(pixels, MAP_FAILED) << device_.path() << ": " << Errno();
      mappings_.emplace_back(pixels, buffer.length);
      ASSERT_EQ(Xioctl(fd, VIDIOC_QBUF, &buffer), 0) << device_.path() << ": " << Errno();
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(Xioctl(fd, VIDIOC_STREAMON, &type), 0) << device_.path() << ": " << Errno();
    streaming_ = true;
  }

  /// The next filled buffer, or false when none is ready; the frame stays
  /// valid until requeue().
  bool tryDequeue(Frame& frame) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(device_.fd(), VIDIOC_DQBUF, &buffer) != 0) {
      EXPECT_EQ(errno, EAGAIN) << device_.path() << ": " << Errno();
      return false;
    }
    held_ = buffer;
    frame.pixels = static_cast<const uint8_t*>(mappings_.at(buffer.index).first);
    frame.bytesPerLine = bytesPerLine_;
    frame.bytesUsed = buffer.bytesused;
    frame.sequence = buffer.sequence;
    return true;
  }

  /// Waits up to kFrameTimeoutMs for the next frame.
  bool dequeue(Frame& frame) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameTimeoutMs);
    while (!tryDequeue(frame)) {
      pollfd ready{device_.fd(), POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) return false;
    }
    return true;
  }

  void requeue() { EXPECT_EQ(Xioctl(device_.fd(), VIDIOC_QBUF, &held_), 0) << Errno(); }

 private:
  const Device& device_;
  std::vector<std::pair<void*, size_t>> mappings_;
  uint32_t bytesPerLine_ = 0;
  v4l2_buffer held_{};
  bool streaming_ = false;
};

class VividDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    nodes_ = VividNodes();
    if (nodes_.empty())
      GTEST_SKIP() << "no vivid capture device (the test runs in the vivid guest)";
  }

  std::vector<std::string> nodes_;
};

TEST_F(VividDevices, FourCardLikeDevicesWithTvAndTwoSVideoInputs) {
  ASSERT_EQ(nodes_.size(), 4u);
  for (const std::string& node : nodes_) {
    Device device(node);
    ASSERT_GE(device.fd(), 0) << node << ": " << Errno();
    std::vector<std::string> inputs;
    for (v4l2_input input{}; Xioctl(device.fd(), VIDIOC_ENUMINPUT, &input) == 0; ++input.index) {
      inputs.push_back(reinterpret_cast<const char*>(input.name));
      EXPECT_EQ(input.type, input.index == 0 ? V4L2_INPUT_TYPE_TUNER : V4L2_INPUT_TYPE_CAMERA)
          << node << " input " << input.index << " " << inputs.back();
      EXPECT_NE(input.std & V4L2_STD_PAL, 0u) << node << " input " << input.index;
      const uint32_t index = input.index;
      input = v4l2_input{};
      input.index = index;
    }
    ASSERT_EQ(inputs.size(), 3u) << node;
    EXPECT_NE(inputs[1].find("S-Video"), std::string::npos) << node << ": " << inputs[1];
    EXPECT_NE(inputs[2].find("S-Video"), std::string::npos) << node << ": " << inputs[2];
  }
}

TEST_F(VividDevices, EachStreamsFullFramesAt768x576) {
  for (const std::string& node : nodes_) {
    SCOPED_TRACE(node);
    Device device(node);
    ASSERT_GE(device.fd(), 0) << Errno();
    ASSERT_NO_FATAL_FAILURE(Prepare(device, 1));
    Stream stream(device);
    ASSERT_NO_FATAL_FAILURE(stream.start());
    uint32_t lastSequence = 0;
    for (int i = 0; i < kFramesPerDevice; ++i) {
      Stream::Frame frame;
      ASSERT_TRUE(stream.dequeue(frame))
          << "no frame " << i << " within " << kFrameTimeoutMs << " ms";
      EXPECT_GE(frame.bytesPerLine, kWidth * 3);
      EXPECT_EQ(frame.bytesUsed, frame.bytesPerLine * kHeight);
      // Under load sequence numbers skip; they never go back.
      if (i > 0) {
        EXPECT_GT(frame.sequence, lastSequence);
      }
      lastSequence = frame.sequence;
      stream.requeue();
    }
  }
}

TEST_F(VividDevices, AllFourStreamAtOnce) {
  std::vector<std::unique_ptr<Device>> devices;
  std::vector<std::unique_ptr<Stream>> streams;
  for (const std::string& node : nodes_) {
    devices.push_back(std::make_unique<Device>(node));
    ASSERT_GE(devices.back()->fd(), 0) << node << ": " << Errno();
    ASSERT_NO_FATAL_FAILURE(Prepare(*devices.back(), 1));
  }
  for (const auto& device : devices) {
    streams.push_back(std::make_unique<Stream>(*device));
    ASSERT_NO_FATAL_FAILURE(streams.back()->start());
  }
  std::vector<int> frames(devices.size(), 0);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kFrameTimeoutMs * kFramesPerDevice);
  while (*std::min_element(frames.begin(), frames.end()) < kFramesPerDevice &&
         std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> ready;
    for (const auto& device : devices) ready.push_back({device->fd(), POLLIN, 0});
    ASSERT_GE(poll(ready.data(), ready.size(), 100), 0) << Errno();
    for (size_t i = 0; i < streams.size(); ++i) {
      Stream::Frame frame;
      if (streams[i]->tryDequeue(frame)) {
        EXPECT_EQ(frame.bytesUsed, frame.bytesPerLine * kHeight) << nodes_[i];
        streams[i]->requeue();
        ++frames[i];
      }
    }
  }
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_GE(frames[i], kFramesPerDevice) << nodes_[i] << " fell behind while all four streamed";
}

// The 75 % bars, left to right, as RGB.
struct Bar {
  const char* name;
  uint8_t red, green, blue;
};
constexpr Bar kColourBars[] = {
    {"white", 191, 191, 191}, {"yellow", 191, 191, 0}, {"cyan", 0, 191, 191}, {"green", 0, 191, 0},
    {"magenta", 191, 0, 191}, {"red", 191, 0, 0},      {"blue", 0, 0, 191},   {"black", 0, 0, 0},
};
constexpr int kTolerance = 4;

TEST_F(VividDevices, SVideoInputShowsColourBarsWithoutText) {
  for (const std::string& node : nodes_) {
    SCOPED_TRACE(node);
    Device device(node);
    ASSERT_GE(device.fd(), 0) << Errno();
    ASSERT_NO_FATAL_FAILURE(Prepare(device, 1));
    Stream stream(device);
    ASSERT_NO_FATAL_FAILURE(stream.start());
    // The first frames may still come from before the settings took hold.
    Stream::Frame frame;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(stream.dequeue(frame)) << "no frame within " << kFrameTimeoutMs << " ms";
      if (i < 2) stream.requeue();
    }
    // Line 0 carries noise on 50 Hz standards; the rows below it are the
    // pattern, top (where the text would be) to bottom.
    for (unsigned row : {8u, kHeight / 2, kHeight - 8}) {
      const uint8_t* line = frame.pixels + size_t(row) * frame.bytesPerLine;
      for (size_t bar = 0; bar < std::size(kColourBars); ++bar) {
        const unsigned x = unsigned((2 * bar + 1) * kWidth / 16);
        const uint8_t* pixel = line + 3 * x;
        const Bar& expected = kColourBars[bar];
        EXPECT_NEAR(pixel[0], expected.red, kTolerance) << expected.name << " bar, row " << row;
        EXPECT_NEAR(pixel[1], expected.green, kTolerance) << expected.name << " bar, row " << row;
        EXPECT_NEAR(pixel[2], expected.blue, kTolerance) << expected.name << " bar, row " << row;
      }
    }
    stream.requeue();
  }
}

}  // namespace
