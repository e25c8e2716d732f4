// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Stream.h"

#include <sys/mman.h>

#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Devices.h"

namespace vessaro::cgv4l2 {
namespace {

// Buffers the driver holds below which a failed requeue restarts streaming:
// with none left, it would deliver nothing more.
constexpr int kMinWithDriver = 1;

// Every record passed to QUERYBUF, QBUF and DQBUF must carry the same type and memory as the ring
// MapRing requests; the rest starts zeroed so no index or flag is left over.
v4l2_buffer EmptyBuffer() {
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  return buffer;
}

}  // namespace

// Frees the converter that Negotiate made with v4lconvert_create; unique_ptr calls this only for a
// non-null pointer.
void Stream::ConverterDeleter::operator()(v4lconvert_data* data) const { v4lconvert_destroy(data); }

Stream::Stream(int fd, CardLog& log) : fd_(fd), log_(log) {}

// The order matters: STREAMOFF first so the driver gives every buffer back, then each mapping is
// unmapped, then REQBUFS with count 0 frees the driver's buffers. requested_ is set as soon as
// REQBUFS succeeds, so a ring that failed halfway through mapping is released too; entries never
// mapped keep a null start and are skipped.
Stream::~Stream() {
  if (streaming_) StopStreaming();
  for (const Mapping& m : ring_)
    if (m.start) munmap(m.start, m.length);
  if (requested_) {
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    Xioctl(fd_, VIDIOC_REQBUFS, &none);  // fails harmlessly on a device that is gone
  }
}

// Negotiate, MapRing, QueueAll, then STREAMON, each step needing the one before. Xioctl gives 0 or
// a negative errno, which is why it is negated for strerror and StatusOfErrno. On any failure
// streaming_ stays false, and the destructor undoes whatever was done.
int Stream::Start(const CardProgram& program) {
  int status = Negotiate(program);
  if (status != CG_OK) return status;
  status = MapRing();
  if (status != CG_OK) return status;
  int error = QueueAll();
  if (error == 0) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    error = Xioctl(fd_, VIDIOC_STREAMON, &type);
    if (error != 0) {
      log_.Say("start streaming: %s", std::strerror(-error));
      return StatusOfErrno(-error);
    }
  } else {
    log_.Say("queue buffer: %s", std::strerror(-error));
    return StatusOfErrno(-error);
  }
  streaming_ = true;
  counter_.Resume();
  return CG_OK;
}

int Stream::Negotiate(const CardProgram& program) {
  auto fail = [this](const char* what, int error) {
    log_.Say("%s: %s", what, std::strerror(-error));
    return StatusOfErrno(-error);
  };
  // The input window, scaled onto the device's active picture (its default
  // crop; its bounds when it has none). A device that cannot crop delivers
  // whole frames and the window is cut out of them in software.
  bool deviceCrops = false;
  v4l2_selection area{};
  area.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  area.target = V4L2_SEL_TGT_CROP_DEFAULT;
  // The default crop is tried first and the crop bounds only if that fails; a zero-sized answer
  // counts as no crop area.
  bool known = Xioctl(fd_, VIDIOC_G_SELECTION, &area) == 0;
  if (!known) {
    area.target = V4L2_SEL_TGT_CROP_BOUNDS;
    known = Xioctl(fd_, VIDIOC_G_SELECTION, &area) == 0;
  }
  if (known && area.r.width > 0 && area.r.height > 0) {
    const Rect scaled = ScaleWindow(
        program.input,
        {area.r.left, area.r.top, static_cast<int>(area.r.width), static_cast<int>(area.r.height)});
    v4l2_selection crop{};
    crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    crop.target = V4L2_SEL_TGT_CROP;
    crop.r = {scaled.x, scaled.y, static_cast<uint32_t>(scaled.width),
              static_cast<uint32_t>(scaled.height)};
    // deviceCrops is true only when S_SELECTION succeeds. Any failure except ENODEV falls back to
    // cutting the window out in software.
    const int error = Xioctl(fd_, VIDIOC_S_SELECTION, &crop);
    deviceCrops = error == 0;
    if (error == -ENODEV) return fail("set crop", error);
  }

  const int width = program.output.width, height = program.output.height;
  // A converter is created on each Negotiate; reset frees the earlier one. It may be null, which
  // the fallback below checks.
  converter_.reset(v4lconvert_create(fd_));
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = static_cast<uint32_t>(width);
  format.fmt.pix.height = static_cast<uint32_t>(height);
  format.fmt.pix.field = FieldOf(program.scanMode);
  const uint32_t native = NativePixelFormat(program.videoFormat);
  bool offered = false;
  // Enumeration stops at the first ENUM_FMT failure, the end of the list, or when the native
  // format is found; with native 0 it never runs.
  for (v4l2_fmtdesc description{}; native != 0 && !offered; ++description.index) {
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(fd_, VIDIOC_ENUM_FMT, &description) != 0) break;
    offered = description.pixelformat == native;
  }
  if (offered) {
    format.fmt.pix.pixelformat = native;
  } else {
    // The device's format libv4lconvert turns into BGR best.
    v4l2_format wanted = format, source{};
    wanted.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    // try_format fills `source` with the device format that libv4lconvert would turn into BGR24.
    // errno is read at once, before the log call can change it.
    if (!converter_ || v4lconvert_try_format(converter_.get(), &wanted, &source) != 0) {
      const int error = errno;
      if (error == ENODEV) return fail("choose a format", -error);
      log_.Say("no format of the device can be converted: %s",
               converter_ ? v4lconvert_get_error_message(converter_.get()) : "");
      return CG_ERR_FORMAT;
    }
    format.fmt.pix.pixelformat = source.fmt.pix.pixelformat;
  }
  // S_FMT may change size and field; the driver's answer in `format` is what is used from here.
  if (const int error = Xioctl(fd_, VIDIOC_S_FMT, &format)) return fail("set format", error);
  const v4l2_pix_format& got = format.fmt.pix;
  if (got.width == 0 || got.height == 0) {
    log_.Say("the device gives frames of no size");
    return CG_ERR_DEVICE;
  }
  const Rect whole{0, 0, static_cast<int>(got.width), static_cast<int>(got.height)};
  // When the device crops, the whole delivered frame is already the window. Otherwise the window
  // is scaled onto the frame, so a window over the left half of the 768 x 576 picture keeps the
  // left half of the frame.
  const Rect keep = deviceCrops ? whole : ScaleWindow(program.input, whole);
  // frames_ borrows converter_'s pointer; converter_ is declared before frames_, so frames_ is
  // destroyed first.
  frames_ = std::make_unique<FrameConverter>(converter_.get(), format, program.videoFormat, width,
                                             height, keep);
  // These record the size the program asked for, not the driver's size.
  format_ = program.videoFormat;
  width_ = width;
  height_ = height;
  return CG_OK;
}

int Stream::MapRing() {
  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (const int error = Xioctl(fd_, VIDIOC_REQBUFS, &request)) {
    log_.Say("request buffers: %s", std::strerror(-error));
    return StatusOfErrno(-error);
  }
  requested_ = true;
  // The driver may grant a different count than kBufferCount; fewer than 2 is refused.
  if (request.count < 2) {
    log_.Say("the device gives %u buffers, 2 are needed", request.count);
    return CG_ERR_DEVICE;
  }
  // The ring is sized before mapping, so on an mmap failure the later entries stay null and
  // unmapped.
  ring_.resize(request.count);
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer = EmptyBuffer();
    buffer.index = i;
    if (const int error = Xioctl(fd_, VIDIOC_QUERYBUF, &buffer)) {
      log_.Say("query buffer: %s", std::strerror(-error));
      return StatusOfErrno(-error);
    }
    void* start =
        mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
    if (start == MAP_FAILED) {
      const int error = errno;
      log_.Say("map buffer: %s", std::strerror(error));
      return StatusOfErrno(error);
    }
    ring_[i] = {start, buffer.length, false};
  }
  return CG_OK;
}

int Stream::QueueOnce(int index) {
  v4l2_buffer buffer = EmptyBuffer();
  buffer.index = static_cast<uint32_t>(index);
  const int error = Xioctl(fd_, VIDIOC_QBUF, &buffer);
  // Only a successful QBUF marks the buffer as the driver's; a failed one stays free to try again.
  if (error == 0) ring_[index].withDriver = true;
  return error;
}

// Buffers already with the driver are skipped, so this also fits Restart after a partial requeue.
// ENODEV ends the retries at once; the first buffer that still fails stops the loop with its
// error.
int Stream::QueueAll() {
  for (size_t i = 0; i < ring_.size(); ++i) {
    if (ring_[i].withDriver) continue;
    int error = 0;
    for (int attempt = 0; attempt < kQueueTries; ++attempt) {
      error = QueueOnce(static_cast<int>(i));
      if (error == 0 || error == -ENODEV) break;
    }
    if (error != 0) return error;
  }
  return 0;
}

int Stream::StopStreaming() {
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  const int error = Xioctl(fd_, VIDIOC_STREAMOFF, &type);
  // STREAMOFF takes every buffer back from the driver, even when it fails
  // on a device that is gone.
  for (Mapping& m : ring_) m.withDriver = false;
  streaming_ = false;
  return error;
}

int Stream::WithDriver() const {
  return static_cast<int>(
      std::count_if(ring_.begin(), ring_.end(), [](const Mapping& m) { return m.withDriver; }));
}

// A STREAMOFF failure other than ENODEV is ignored: StopStreaming has already marked every buffer
// free, so all are queued again.
int Stream::Restart() {
  if (streaming_) {
    const int error = StopStreaming();
    if (error == -ENODEV) return error;
  }
  if (const int error = QueueAll()) return error;
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (const int error = Xioctl(fd_, VIDIOC_STREAMON, &type)) return error;
  streaming_ = true;
  counter_.Resume();
  return 0;
}

Stream::Event Stream::Dequeue(Buffer& buffer, int& error) {
  v4l2_buffer taken = EmptyBuffer();
  error = Xioctl(fd_, VIDIOC_DQBUF, &taken);
  // EAGAIN means nothing is filled yet; other errors are split into device gone or streaming
  // failed.
  if (error == -EAGAIN) return Event::kNone;
  if (error == -ENODEV) return Event::kGone;
  if (error != 0) return Event::kFailed;
  // Not marked or requeued, since the index names no mapping of the ring.
  if (taken.index >= ring_.size()) {
    // Not ours to touch or hand back; the ring goes on without it.
    log_.Repeat(LogTopic::kBadBuffer, "the driver gave buffer %u, the ring has %zu; ignored",
                taken.index, ring_.size());
    return Event::kSkipped;
  }
  Mapping& mapped = ring_[taken.index];
  mapped.withDriver = false;
  // Read before the buffer goes back: VIDIOC_QBUF rewrites the record.
  const int64_t number = counter_.Next(taken.sequence);
  if (taken.flags & V4L2_BUF_FLAG_ERROR) {
    log_.Repeat(LogTopic::kCorrupt, "the driver flagged frame %lld as corrupt; it counts as lost",
                static_cast<long long>(number));
    const Event next = Requeue(static_cast<int>(taken.index), error);
    // A corrupt buffer goes straight back; a good requeue becomes kSkipped so the caller does not
    // look for a frame, while kFailed or kGone are passed on.
    return next == Event::kFrame ? Event::kSkipped : next;
  }
  buffer.index = static_cast<int>(taken.index);
  buffer.data = static_cast<const uint8_t*>(mapped.start);
  // A bytesused of 0 is taken as the whole mapping; either way it is clamped to the mapping's
  // length.
  buffer.bytes = std::min<size_t>(taken.bytesused ? taken.bytesused : mapped.length, mapped.length);
  buffer.number = number;
  return Event::kFrame;
}

Stream::Event Stream::Requeue(int index, int& error) {
  error = 0;
  // The buffer just taken first, then any held back by earlier failures.
  for (size_t n = 0; n < ring_.size(); ++n) {
    // The walk starts at the buffer just taken and wraps: with 4 buffers and index 2 it tries 2,
    // 3, 0, 1.
    const int i = static_cast<int>((index + n) % ring_.size());
    if (ring_[i].withDriver) continue;
    int failed = 0;
    for (int attempt = 0; attempt < kQueueTries; ++attempt) {
      failed = QueueOnce(i);
      // EIO ends the retries early, as more tries would not help a queue in its error state.
      if (failed == 0 || failed == -ENODEV || failed == -EIO) break;
    }
    if (failed == -ENODEV) {
      error = failed;
      return Event::kGone;
    }
    if (failed == -EIO) {  // the queue is in its error state: streaming failed
      error = failed;
      return Event::kFailed;
    }
    if (failed != 0)
      log_.Repeat(LogTopic::kRequeue,
                  "buffer %d could not be queued again (%s) and is set aside until the next "
                  "frame; %d of %zu buffers are left with the driver",
                  i, std::strerror(-failed), WithDriver(), ring_.size());
  }
  // With at least kMinWithDriver buffers queued, the driver can still deliver, even if some are
  // set aside.
  if (WithDriver() >= kMinWithDriver) return Event::kFrame;
  log_.Repeat(LogTopic::kRestart,
              "no buffer could be queued again, so streaming stops and starts again");
  error = Restart();
  if (error == 0) return Event::kFrame;
  return error == -ENODEV ? Event::kGone : Event::kFailed;
}

bool Stream::Convert(const Buffer& buffer, uint8_t* dest, std::string& why) {
  // frames_ exists only after Negotiate succeeded, so this is for a started stream; `buffer` must
  // come from a kFrame Dequeue and not yet be requeued.
  return frames_->Convert(buffer.data, buffer.bytes, dest, why);
}

}  // namespace vessaro::cgv4l2
