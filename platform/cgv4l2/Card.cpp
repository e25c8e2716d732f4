#include "Card.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Devices.h"
#include "FrameConverter.h"
#include "FrameFormat.h"

namespace vessaro::cgv4l2 {
namespace {

constexpr uint32_t kControlIds[4] = {V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_HUE,
                                     V4L2_CID_SATURATION};
constexpr const char* kControlNames[4] = {"brightness", "contrast", "hue", "saturation"};
constexpr unsigned kBufferCount = 4;
// The snap thread looks for a stop at least this often, frames or not.
constexpr int kPollMilliseconds = 500;
// Failed dequeues in a row (other than a device that is gone) that end a snap.
constexpr int kMaxFailures = 20;

// The card whose snap thread this is; null on every other thread.
thread_local const Card* tSnapCard = nullptr;

struct ConverterDeleter {
  void operator()(v4lconvert_data* data) const { v4lconvert_destroy(data); }
};

}  // namespace

// What streaming holds: the device's buffers, mapped, and the conversion.
// Made by StartSnap, then owned by the snap thread; its end stops the stream.
struct Card::Stream {
  struct Mapping {
    void* start = MAP_FAILED;
    size_t length = 0;
  };
  int fd = -1;  // borrowed from the card, closed only after the thread ended
  std::vector<Mapping> buffers;
  bool streaming = false;
  std::unique_ptr<v4lconvert_data, ConverterDeleter> converter;
  std::unique_ptr<FrameConverter> frames;
  int64_t offset = 0;
  int64_t frameBytes = 0;
  int slotCount = 0;
  int format = 0;
  int width = 0;
  int height = 0;

  ~Stream() {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (streaming) Xioctl(fd, VIDIOC_STREAMOFF, &type);
    for (const Mapping& m : buffers)
      if (m.start != MAP_FAILED) munmap(m.start, m.length);
    if (!buffers.empty()) {
      v4l2_requestbuffers none{};
      none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      none.memory = V4L2_MEMORY_MMAP;
      Xioctl(fd, VIDIOC_REQBUFS, &none);  // fails harmlessly on a device that is gone
    }
  }
};

Card::Card(int number, cgframe::StaticMemory& memory) : number_(number), memory_(memory) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Card::~Card() {
  Shutdown();
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool Card::OnOwnThread() const { return tSnapCard == this; }

void Card::Shutdown() {
  std::unique_lock<std::mutex> lock(mutex_);
  StopSnapLocked(lock);
  if (!OnOwnThread() && fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  open_ = false;
  handle_ = 0;
}

int Card::DeviceFailure(const char* what) {
  const int error = errno;
  const int status = StatusOfErrno(error);
  if (status == CG_ERR_DEVICE_GONE) gone_ = true;
  std::fprintf(stderr, "cgv4l2: card %d (%s): %s: %s\n", number_, path_.c_str(), what,
               std::strerror(error));
  return status;
}

int Card::Open(const std::string& path, HCG* handle) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (open_ || threadRunning_) return CG_ERR_CARD_BUSY;
  JoinEndedThreadLocked();
  if (fd_ >= 0) {  // closed from its own callback; the thread has ended since
    close(fd_);
    fd_ = -1;
  }
  path_ = path;
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    std::fprintf(stderr, "cgv4l2: card %d: cannot open %s: %s\n", number_, path.c_str(),
                 std::strerror(error));
    return error == ENOENT ? CG_ERR_NO_CARD : StatusOfErrno(error);
  }
  v4l2_capability capability{};
  uint32_t caps = 0;
  if (Xioctl(fd, VIDIOC_QUERYCAP, &capability) == 0)
    caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                            : capability.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
    const int error = errno;
    close(fd);
    std::fprintf(stderr, "cgv4l2: card %d: %s is no video capture device that can stream\n",
                 number_, path.c_str());
    return caps == 0 && error == ENODEV ? CG_ERR_DEVICE_GONE : CG_ERR_DEVICE;
  }
  fd_ = fd;
  open_ = true;
  gone_ = false;
  signalKnown_ = false;
  closeWhenEnded_ = false;
  handle_ = (++issued_ << kHandleCardBits) | static_cast<uint32_t>(number_);
  if (handle_ == 0) handle_ = (++issued_ << kHandleCardBits) | static_cast<uint32_t>(number_);
  *handle = handle_;
  ReadRanges();
  return CG_OK;
}

int Card::Close(HCG handle) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  StopSnapLocked(lock);
  if (threadRunning_) {
    closeWhenEnded_ = true;  // from the card's own callback: the thread closes it
  } else {
    close(fd_);
    fd_ = -1;
  }
  open_ = false;
  handle_ = 0;
  return CG_OK;
}

void Card::ReadRanges() {
  for (int i = 0; i < 4; ++i) {
    v4l2_queryctrl query{};
    query.id = kControlIds[i];
    hasControl_[i] = Xioctl(fd_, VIDIOC_QUERYCTRL, &query) == 0 &&
                     !(query.flags & V4L2_CTRL_FLAG_DISABLED) &&
                     query.type == V4L2_CTRL_TYPE_INTEGER;
    if (hasControl_[i]) ranges_[i] = {query.minimum, query.maximum, query.step};
  }
}

int Card::ApplyAdjust(int item) {
  if (!hasControl_[item]) return CG_OK;  // no such control: stored only
  v4l2_control control{};
  control.id = kControlIds[item];
  control.value = ControlValue(program_.adjust[item], ranges_[item]);
  if (Xioctl(fd_, VIDIOC_S_CTRL, &control) != 0) return DeviceFailure(kControlNames[item]);
  return CG_OK;
}

int Card::ApplySource() {
  std::vector<uint32_t> types;
  for (v4l2_input input{};; ++input.index) {
    if (Xioctl(fd_, VIDIOC_ENUMINPUT, &input) != 0) break;
    types.push_back(input.type);
  }
  if (types.empty() && errno == ENODEV) return DeviceFailure("inputs");
  int number = InputNumber(program_.videoSource, program_.sourceIndex, types);
  if (number < 0) {
    std::fprintf(stderr,
                 "cgv4l2: card %d (%s): video source %d, index %d names no input (the device "
                 "has %zu); the input is left as it is\n",
                 number_, path_.c_str(), program_.videoSource, program_.sourceIndex, types.size());
    return CG_ERR_INVALID_ARGUMENT;
  }
  int current = -1;
  if (Xioctl(fd_, VIDIOC_G_INPUT, &current) == 0 && current == number) return CG_OK;
  if (Xioctl(fd_, VIDIOC_S_INPUT, &number) != 0) {
    if (errno == EBUSY && snapping_) {
      pendingSource_ = true;  // the device allows no change while streaming
      return CG_OK;
    }
    return DeviceFailure("select input");
  }
  pendingSource_ = false;
  // Some devices shift the controls' ranges per input; the adjustments keep
  // their 0-255 meaning on the new ranges. The standard may need setting again.
  ReadRanges();
  for (int i = 0; i < 4; ++i) ApplyAdjust(i);
  ApplyStandard();
  return CG_OK;
}

int Card::SignalStatus(HCG handle, int* present) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  if (!present) return CG_ERR_INVALID_ARGUMENT;
  if (gone_) return CG_ERR_DEVICE_GONE;
  const auto now = std::chrono::steady_clock::now();
  if (!signalKnown_ || now - signalAsked_ >= kSignalAge) {
    // Two quick ioctls, at most once per kSignalAge: the snap thread takes
    // this lock only between frames and never waits long for it.
    int current = 0;
    v4l2_input input{};
    bool asked = Xioctl(fd_, VIDIOC_G_INPUT, &current) == 0;
    if (asked) {
      input.index = static_cast<uint32_t>(current);
      asked = Xioctl(fd_, VIDIOC_ENUMINPUT, &input) == 0;
    }
    if (!asked && errno == ENODEV) return DeviceFailure("ask for the signal");
    // A driver that cannot tell counts as a signal.
    signalPresent_ = !asked || (input.status & (V4L2_IN_ST_NO_SIGNAL | V4L2_IN_ST_NO_H_LOCK)) == 0;
    signalKnown_ = true;
    signalAsked_ = now;
  }
  *present = signalPresent_ ? 1 : 0;
  return CG_OK;
}

int Card::ApplyStandard() {
  v4l2_std_id standard = StandardOf(program_.videoStandard);
  if (standard == 0) {
    std::fprintf(stderr,
                 "cgv4l2: card %d: video standard %d is none of 0 (PAL) to 4; stored only\n",
                 number_, program_.videoStandard);
    return CG_OK;
  }
  int current = 0;
  v4l2_input input{};
  if (Xioctl(fd_, VIDIOC_G_INPUT, &current) == 0) {
    input.index = static_cast<uint32_t>(current);
    // An input without analog standards (a camera of a webcam, HDMI) keeps its own.
    if (Xioctl(fd_, VIDIOC_ENUMINPUT, &input) == 0 && (input.std & standard) == 0) return CG_OK;
  }
  if (Xioctl(fd_, VIDIOC_S_STD, &standard) != 0) {
    if (errno == EBUSY && snapping_) {
      pendingStandard_ = true;
      return CG_OK;
    }
    if (errno == ENOTTY || errno == ENODATA) return CG_OK;  // the device has no standards
    return DeviceFailure("set video standard");
  }
  pendingStandard_ = false;
  return CG_OK;
}

int Card::SetStandard(HCG handle, int standard) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  program_.videoStandard = standard;
  return ApplyStandard();
}

int Card::SetFormat(HCG handle, int format) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  if (!cgframe::IsKnownFormat(format)) return CG_ERR_FORMAT;
  if (snapping_ && program_.videoFormat != format) return CG_ERR_SNAP_RUNNING;
  program_.videoFormat = format;
  return CG_OK;
}

int Card::SetScanMode(HCG handle, int mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  program_.scanMode = mode;  // the field order of the next start
  return CG_OK;
}

int Card::SetPllFrequency(HCG handle, int frequency) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  program_.pllFrequency = frequency;  // V4L2 has no counterpart: stored only
  return CG_OK;
}

int Card::SelectCrystal(HCG handle, int crystal) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  program_.crystal = crystal;  // V4L2 has no counterpart: stored only
  return CG_OK;
}

int Card::SetSource(HCG handle, int source, int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  program_.videoSource = source;
  program_.sourceIndex = index;
  program_.sourceSet = true;
  return ApplySource();
}

int Card::Adjust(HCG handle, int item, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  if (item < CG_ADJUST_BRIGHTNESS || item > CG_ADJUST_SATURATION || value < 0 || value > 255)
    return CG_ERR_INVALID_ARGUMENT;
  program_.adjust[item - 1] = value;
  return ApplyAdjust(item - 1);
}

int Card::SetWindow(HCG handle, bool input, const Rect& window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  const bool valid =
      input ? window.x >= 0 && window.y >= 0 && window.width >= 1 && window.height >= 1 &&
                  window.x <= cgframe::kInputWidth - window.width &&
                  window.y <= cgframe::kInputHeight - window.height
            : window.x >= 0 && window.y >= 0 && window.width >= 1 && window.height >= 1 &&
                  window.width <= 4096 && window.height <= 4096;
  if (!valid) return CG_ERR_INVALID_ARGUMENT;
  Rect& stored = input ? program_.input : program_.output;
  if (snapping_ && !(stored == window)) return CG_ERR_SNAP_RUNNING;
  stored = window;
  return CG_OK;
}

int Card::OpenSnap(HCG handle, CGSnapCallbackEx callback, void* context) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  if (!callback) return CG_ERR_INVALID_ARGUMENT;
  if (snapping_) return CG_ERR_SNAP_RUNNING;
  snapOpen_ = true;
  callback_ = callback;
  context_ = context;
  return CG_OK;
}

int Card::Configure(Stream& stream) {
  if (pendingSource_ && program_.sourceSet) ApplySource();
  if (pendingStandard_) ApplyStandard();

  // The input window, scaled onto the device's active picture (its default
  // crop; its bounds when it has none). A device that cannot crop delivers
  // whole frames and the window is cut out of them in software.
  bool deviceCrops = false;
  v4l2_selection area{};
  area.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  area.target = V4L2_SEL_TGT_CROP_DEFAULT;
  bool known = Xioctl(fd_, VIDIOC_G_SELECTION, &area) == 0;
  if (!known) {
    area.target = V4L2_SEL_TGT_CROP_BOUNDS;
    known = Xioctl(fd_, VIDIOC_G_SELECTION, &area) == 0;
  }
  if (known && area.r.width > 0 && area.r.height > 0) {
    const Rect scaled = ScaleWindow(
        program_.input,
        {area.r.left, area.r.top, static_cast<int>(area.r.width), static_cast<int>(area.r.height)});
    v4l2_selection crop{};
    crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    crop.target = V4L2_SEL_TGT_CROP;
    crop.r = {scaled.x, scaled.y, static_cast<uint32_t>(scaled.width),
              static_cast<uint32_t>(scaled.height)};
    deviceCrops = Xioctl(fd_, VIDIOC_S_SELECTION, &crop) == 0;
    if (!deviceCrops && errno == ENODEV) return DeviceFailure("set crop");
  }

  const int width = program_.output.width, height = program_.output.height;
  stream.converter.reset(v4lconvert_create(fd_));
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = static_cast<uint32_t>(width);
  format.fmt.pix.height = static_cast<uint32_t>(height);
  format.fmt.pix.field = FieldOf(program_.scanMode);
  const uint32_t native = NativePixelFormat(program_.videoFormat);
  bool offered = false;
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
    if (!stream.converter || v4lconvert_try_format(stream.converter.get(), &wanted, &source) != 0) {
      if (errno == ENODEV) return DeviceFailure("choose a format");
      std::fprintf(stderr, "cgv4l2: card %d (%s): no format of the device can be converted: %s\n",
                   number_, path_.c_str(),
                   stream.converter ? v4lconvert_get_error_message(stream.converter.get()) : "");
      return CG_ERR_FORMAT;
    }
    format.fmt.pix.pixelformat = source.fmt.pix.pixelformat;
  }
  if (Xioctl(fd_, VIDIOC_S_FMT, &format) != 0) return DeviceFailure("set format");
  const v4l2_pix_format& got = format.fmt.pix;
  if (got.width == 0 || got.height == 0) {
    std::fprintf(stderr, "cgv4l2: card %d (%s): the device gives frames of no size\n", number_,
                 path_.c_str());
    return CG_ERR_DEVICE;
  }
  const Rect whole{0, 0, static_cast<int>(got.width), static_cast<int>(got.height)};
  const Rect keep = deviceCrops ? whole : ScaleWindow(program_.input, whole);
  stream.frames = std::make_unique<FrameConverter>(stream.converter.get(), format,
                                                   program_.videoFormat, width, height, keep);

  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(fd_, VIDIOC_REQBUFS, &request) != 0) return DeviceFailure("request buffers");
  stream.buffers.resize(request.count);
  if (request.count < 2) {
    std::fprintf(stderr, "cgv4l2: card %d (%s): the device gives %u buffers, 2 are needed\n",
                 number_, path_.c_str(), request.count);
    return CG_ERR_DEVICE;
  }
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (Xioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) return DeviceFailure("query buffer");
    void* start =
        mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
    if (start == MAP_FAILED) return DeviceFailure("map buffer");
    stream.buffers[i] = {start, buffer.length};
    if (Xioctl(fd_, VIDIOC_QBUF, &buffer) != 0) return DeviceFailure("queue buffer");
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(fd_, VIDIOC_STREAMON, &type) != 0) return DeviceFailure("start streaming");
  stream.streaming = true;
  stream.format = program_.videoFormat;
  stream.width = width;
  stream.height = height;
  return CG_OK;
}

int Card::StartSnap(HCG handle, int offset, int startFlag, int slotCount) {
  (void)startFlag;  // no meaning for V4L2 devices
  std::unique_lock<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  if (snapping_) return CG_ERR_SNAP_RUNNING;
  if (!snapOpen_) return CG_ERR_SNAP_NOT_OPEN;
  if (slotCount < 1) return CG_ERR_INVALID_ARGUMENT;
  if (gone_) return CG_ERR_DEVICE_GONE;
  if (threadRunning_) {
    if (OnOwnThread()) return CG_ERR_SNAP_RUNNING;  // stopped from its callback, not ended yet
    ended_.wait(lock, [this] { return !threadRunning_; });
  }
  JoinEndedThreadLocked();
  const int64_t frameBytes =
      cgframe::FrameBytes(program_.output.width, program_.output.height, program_.videoFormat);
  int status = memory_.Reserve(offset, frameBytes * slotCount);
  if (status != CG_OK) return status;
  auto stream = std::make_unique<Stream>();
  stream->fd = fd_;
  stream->offset = offset;
  stream->frameBytes = frameBytes;
  stream->slotCount = slotCount;
  status = Configure(*stream);
  if (status != CG_OK) {
    stream.reset();
    memory_.Release();
    return status;
  }
  uint64_t drained;
  while (read(wakeFd_, &drained, sizeof drained) > 0) {
  }
  stop_ = false;
  try {
    thread_ = std::thread(&Card::SnapLoop, this, std::move(stream));
  } catch (const std::exception&) {
    memory_.Release();
    std::fprintf(stderr, "cgv4l2: card %d: no snap thread could be started\n", number_);
    return CG_ERR_SNAP_NOT_OPEN;
  }
  snapping_ = true;
  threadRunning_ = true;
  return CG_OK;
}

int Card::CloseSnap(HCG handle) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  StopSnapLocked(lock);
  return CG_OK;
}

void Card::StopSnapLocked(std::unique_lock<std::mutex>& lock) {
  snapOpen_ = false;
  callback_ = nullptr;
  context_ = nullptr;
  snapping_ = false;
  if (threadRunning_) {
    stop_ = true;
    const uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
      // The counter is full: the thread is woken already.
    }
    if (OnOwnThread()) return;  // the thread ends once its callback returns
    ended_.wait(lock, [this] { return !threadRunning_; });
  }
  JoinEndedThreadLocked();
}

void Card::JoinEndedThreadLocked() {
  // The thread has left every use of the lock: joining under it is quick.
  if (thread_.joinable() && !threadRunning_ && !OnOwnThread()) thread_.join();
}

void Card::SnapLoop(std::unique_ptr<Stream> stream) {
  tSnapCard = this;
  std::string ending;  // why the snap ended by itself, for stderr
  bool gone = false;
  int slot = 0;
  int failures = 0;
  bool first = true;
  uint32_t firstSequence = 0;
  int64_t lastNumber = 0;
  pollfd fds[2] = {{stream->fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    lock.unlock();
    const int ready = poll(fds, 2, kPollMilliseconds);
    lock.lock();
    if (stop_) break;
    if (ready <= 0) continue;  // a timeout (no signal, no frame) or a signal
    if (fds[1].revents & POLLIN) continue;
    lock.unlock();

    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(stream->fd, VIDIOC_DQBUF, &buffer) != 0) {
      const int error = errno;
      lock.lock();
      if (error == EAGAIN) continue;
      if (error == ENODEV) {
        gone = true;
        ending = "the device is gone";
        break;
      }
      if (++failures >= kMaxFailures) {
        ending = std::string("the device fails to deliver frames: ") + std::strerror(error);
        break;
      }
      lock.unlock();
      pollfd wake{wakeFd_, POLLIN, 0};
      poll(&wake, 1, 20);  // not a busy loop on a failing device
      lock.lock();
      continue;
    }
    failures = 0;
    const int64_t at = stream->offset + slot * stream->frameBytes;
    uint8_t* destination = memory_.At(at);
    std::string why;
    const Stream::Mapping& mapped = stream->buffers[buffer.index];
    const size_t used = buffer.bytesused ? buffer.bytesused : mapped.length;
    if (!stream->frames->Convert(static_cast<const uint8_t*>(mapped.start),
                                 std::min(used, mapped.length), destination, why))
      std::fprintf(stderr, "cgv4l2: card %d (%s): a frame could not be converted: %s\n", number_,
                   path_.c_str(), why.c_str());
    memory_.NoteFrame(at, {stream->format, stream->width, stream->height, stream->frameBytes});
    if (Xioctl(stream->fd, VIDIOC_QBUF, &buffer) != 0 && errno == ENODEV) {
      gone = true;
      ending = "the device is gone";
    }
    // Frame numbers follow the device's sequence, so frames it dropped show
    // as gaps; a sequence that starts again counts on from the last number.
    int64_t number;
    if (first) {
      first = false;
      firstSequence = buffer.sequence;
      number = 1;
    } else {
      number = static_cast<int64_t>(static_cast<uint32_t>(buffer.sequence - firstSequence)) + 1;
      if (number <= lastNumber) {
        firstSequence = buffer.sequence - static_cast<uint32_t>(lastNumber);
        number = lastNumber + 1;
      }
    }
    lastNumber = number;

    lock.lock();
    if (stop_) break;
    tagSANP_INFO info{handle_, static_cast<int32_t>(number & 0x7fffffff), slot, context_};
    const CGSnapCallbackEx callback = callback_;
    lock.unlock();
    try {
      callback(&info);
    } catch (...) {
      std::fprintf(stderr, "cgv4l2: card %d: the snap callback threw; ignored\n", number_);
    }
    slot = (slot + 1) % stream->slotCount;
    lock.lock();
    if (gone) break;
  }
  lock.unlock();

  stream.reset();  // stops streaming and unmaps; quick on a device that is gone
  memory_.Release();
  if (!ending.empty())
    std::fprintf(stderr, "cgv4l2: card %d (%s): %s; its snapping ends\n", number_, path_.c_str(),
                 ending.c_str());
  lock.lock();
  if (gone) gone_ = true;
  snapping_ = false;
  threadRunning_ = false;
  if (closeWhenEnded_ && fd_ >= 0) {
    close(fd_);
    fd_ = -1;
    closeWhenEnded_ = false;
  }
  ended_.notify_all();
  tSnapCard = nullptr;
}

}  // namespace vessaro::cgv4l2
