// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardQuery.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <vessaro/CGVideo.h>

#include "Devices.h"

namespace vessaro::cgv4l2 {
namespace {

// Enumerations end at the driver's first refusal; a driver that never
// refuses is cut off here rather than asked forever.
constexpr uint32_t kMostEntries = 256;

// Closes the descriptor however AskDevice returns.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // A failed open leaves a negative descriptor, which is never closed, so AskDevice can return
  // right after open without a check of its own.
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

int AskDevice(const std::string& path, DeviceAnswers& answers) {
  // Clears every answer first, so nothing from an earlier call is left behind when open or
  // QUERYCAP fails.
  answers = DeviceAnswers{};
  answers.device = path;
  const Descriptor fd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return StatusOfErrno(errno);
  // Xioctl returns -errno, so the sign is turned back before the errno is mapped to an SDK status.
  if (const int error = Xioctl(fd.get(), VIDIOC_QUERYCAP, &answers.capability); error != 0)
    return StatusOfErrno(-error);

  for (uint32_t index = 0; index < kMostEntries; ++index) {
    v4l2_input input{};
    input.index = index;
    if (Xioctl(fd.get(), VIDIOC_ENUMINPUT, &input) != 0) break;
    answers.inputs.push_back(input);
  }
  int current = -1;
  // A driver without G_INPUT leaves currentInput at -1, and the call still returns CG_OK.
  answers.currentInput = Xioctl(fd.get(), VIDIOC_G_INPUT, &current) == 0 ? current : -1;

  for (uint32_t index = 0; index < kMostEntries; ++index) {
    FormatAnswer format;
    format.description.index = index;
    format.description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(fd.get(), VIDIOC_ENUM_FMT, &format.description) != 0) break;
    for (uint32_t sizeIndex = 0; sizeIndex < kMostEntries; ++sizeIndex) {
      v4l2_frmsizeenum size{};
      size.index = sizeIndex;
      size.pixel_format = format.description.pixelformat;
      // A refusal at any size index ends only this format's sizes. The format itself is still
      // kept, possibly with no sizes at all.
      if (Xioctl(fd.get(), VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      format.sizes.push_back(size);
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;  // one range says it all
    }
    answers.formats.push_back(std::move(format));
  }
  return CG_OK;
}

}  // namespace vessaro::cgv4l2
