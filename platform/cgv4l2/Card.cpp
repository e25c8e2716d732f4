// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Card.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DeviceHolders.h"
#include "Devices.h"
#include "FrameFormat.h"
#include "Stream.h"

namespace vessaro::cgv4l2 {
namespace {

constexpr uint32_t kControlIds[4] = {V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_HUE,
                                     V4L2_CID_SATURATION};
constexpr const char* kControlNames[4] = {"brightness", "contrast", "hue", "saturation"};
// The snap thread looks for a stop at least this often, frames or not.
constexpr int kPollMilliseconds = 500;

// The card whose snap thread this is; null on every other thread.
thread_local const Card* tSnapCard = nullptr;

}  // namespace

Card::Card(int number, cgframe::StaticMemory& memory)
    : number_(number), memory_(memory), log_(number) {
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

std::string Card::HoldersLocked(const std::string& path) const {
  const std::string& device = open_ ? path_ : path;
  return DescribeHolders(device, FindHolders("/proc", device, getpid(), fd_));
}

std::string Card::Holders(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return HoldersLocked(path);
}

int Card::DeviceFailure(const char* what, int error) {
  const int status = StatusOfErrno(-error);
  if (status == CG_ERR_DEVICE_GONE) gone_ = true;
  log_.Say("%s: %s", what, std::strerror(-error));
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
  log_.SetDevice(path);
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    log_.Say("cannot open it: %s", std::strerror(error));
    if (error == EBUSY) log_.Say("%s", HoldersLocked(path).c_str());
    return error == ENOENT ? CG_ERR_NO_CARD : StatusOfErrno(error);
  }
  v4l2_capability capability{};
  uint32_t caps = 0;
  const int error = Xioctl(fd, VIDIOC_QUERYCAP, &capability);
  if (error == 0)
    caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                            : capability.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
    close(fd);
    log_.Say("no video capture device that can stream");
    return error == -ENODEV ? CG_ERR_DEVICE_GONE : CG_ERR_DEVICE;
  }
  fd_ = fd;
  open_ = true;
  gone_ = false;
  signalKnown_ = false;
  closeWhenEnded_ = false;
  handle_ = cgframe::MakeHandle(++issued_, number_);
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
  control.value = ControlValue(program_.adjust.Of(item + 1), ranges_[item]);
  if (const int error = Xioctl(fd_, VIDIOC_S_CTRL, &control))
    return DeviceFailure(kControlNames[item], error);
  return CG_OK;
}

int Card::ApplySource() {
  std::vector<uint32_t> types;
  int error = 0;
  for (v4l2_input input{};; ++input.index) {
    if ((error = Xioctl(fd_, VIDIOC_ENUMINPUT, &input)) != 0) break;
    types.push_back(input.type);
  }
  if (types.empty() && error == -ENODEV) return DeviceFailure("inputs", error);
  int number = InputNumber(program_.videoSource, program_.sourceIndex, types);
  if (number < 0) {
    log_.Say(
        "video source %d, index %d names no input (the device has %zu); the input is left "
        "as it is",
        program_.videoSource, program_.sourceIndex, types.size());
    return CG_ERR_INVALID_ARGUMENT;
  }
  int current = -1;
  if (Xioctl(fd_, VIDIOC_G_INPUT, &current) == 0 && current == number) return CG_OK;
  if ((error = Xioctl(fd_, VIDIOC_S_INPUT, &number)) != 0) {
    if (error == -EBUSY && snapping_) {
      pendingSource_ = true;  // the device allows no change while streaming
      return CG_OK;
    }
    return DeviceFailure("select input", error);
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
    int error = Xioctl(fd_, VIDIOC_G_INPUT, &current);
    if (error == 0) {
      input.index = static_cast<uint32_t>(current);
      error = Xioctl(fd_, VIDIOC_ENUMINPUT, &input);
    }
    const bool asked = error == 0;
    if (error == -ENODEV) return DeviceFailure("ask for the signal", error);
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
    log_.Say("video standard %d is none of 0 (PAL) to 4; stored only", program_.videoStandard);
    return CG_OK;
  }
  int current = 0;
  v4l2_input input{};
  if (Xioctl(fd_, VIDIOC_G_INPUT, &current) == 0) {
    input.index = static_cast<uint32_t>(current);
    // An input without analog standards (a camera of a webcam, HDMI) keeps its own.
    if (Xioctl(fd_, VIDIOC_ENUMINPUT, &input) == 0 && (input.std & standard) == 0) return CG_OK;
  }
  if (const int error = Xioctl(fd_, VIDIOC_S_STD, &standard)) {
    if (error == -EBUSY && snapping_) {
      pendingStandard_ = true;
      return CG_OK;
    }
    if (error == -ENOTTY || error == -ENODATA) return CG_OK;  // the device has no standards
    return DeviceFailure("set video standard", error);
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
  return cgframe::SetVideoFormat(program_, snapping_, format);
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
  if (const int status = program_.adjust.Set(item, value)) return status;
  return ApplyAdjust(item - 1);
}

int Card::SetWindow(HCG handle, bool input, const Rect& window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  return cgframe::SetWindow(program_, snapping_, input, window);
}

int Card::OpenSnap(HCG handle, CGSnapCallbackEx callback, void* context) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  return snap_.Open(callback, context, snapping_);
}

int Card::StartSnap(HCG handle, int offset, int startFlag, int slotCount) {
  (void)startFlag;  // no meaning for V4L2 devices
  std::unique_lock<std::mutex> lock(mutex_);
  if (!Holds(handle)) return CG_ERR_INVALID_HANDLE;
  if (const int status = snap_.CheckStart(snapping_, slotCount)) return status;
  if (gone_) return CG_ERR_DEVICE_GONE;
  if (threadRunning_) {
    if (OnOwnThread()) return CG_ERR_SNAP_RUNNING;  // stopped from its callback, not ended yet
    ended_.wait(lock, [this] { return !threadRunning_; });
  }
  JoinEndedThreadLocked();
  const int64_t frameBytes = program_.frameBytes();
  int status = memory_.Reserve(offset, frameBytes * slotCount);
  if (status != CG_OK) return status;
  if (pendingSource_ && program_.sourceSet) ApplySource();
  if (pendingStandard_) ApplyStandard();
  auto stream = std::make_unique<Stream>(fd_, log_);
  status = stream->Start(program_);
  if (status != CG_OK) {
    if (status == CG_ERR_DEVICE_GONE) gone_ = true;
    // Another program streams from the device: the log names it too.
    if (status == CG_ERR_DEVICE_BUSY) log_.Say("%s", HoldersLocked(path_).c_str());
    stream.reset();
    memory_.Release();
    return status;
  }
  offset_ = offset;
  frameBytes_ = frameBytes;
  slotCount_ = slotCount;
  uint64_t drained;
  while (read(wakeFd_, &drained, sizeof drained) > 0) {
  }
  stop_ = false;
  try {
    thread_ = std::thread(&Card::SnapLoop, this, std::move(stream));
  } catch (const std::exception&) {
    memory_.Release();
    log_.Say("no snap thread could be started");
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
  snap_.Close();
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

void Card::RaiseNotices() {
  for (const std::string& text : log_.TakeNotices()) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_ || !snap_.open()) return;
    cgframe::SnapCall call = snap_.Notice(handle_, CG_ERR_DEVICE, text.c_str());
    lock.unlock();
    if (!call.Run()) log_.Say("the snap callback threw; ignored");
  }
}

bool Card::PauseUnlessStopped(std::chrono::milliseconds pause) {
  pollfd wake{wakeFd_, POLLIN, 0};
  poll(&wake, 1, static_cast<int>(pause.count()));
  std::lock_guard<std::mutex> lock(mutex_);
  return !stop_;
}

void Card::SnapLoop(std::unique_ptr<Stream> stream) {
  tSnapCard = this;
  int endCode = CG_OK;  // why the snap ended by itself: CG_ERR_DEVICE_GONE, CG_ERR_DEVICE
  std::string endReason;  // the words for the end-of-snap callback, when the code is not all
  int slot = 0;
  int restarts = 0;  // after fatal errors, since the last good frame
  std::unique_lock<std::mutex> lock(mutex_);
  const int64_t offset = offset_, frameBytes = frameBytes_;
  const int slotCount = slotCount_;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!stop_) {
    lock.unlock();
    const int ready = poll(fds, 2, kPollMilliseconds);
    lock.lock();
    if (stop_) break;
    if (ready <= 0 || (fds[1].revents & POLLIN)) continue;  // timeout, signal or wake-up
    lock.unlock();

    Stream::Buffer buffer;
    int error = 0;
    Stream::Event event = stream->Dequeue(buffer, error);
    if (event == Stream::Event::kFrame) {
      restarts = 0;
      const int64_t at = offset + slot * frameBytes;
      std::string why;
      if (!stream->Convert(buffer, memory_.At(at), why))
        log_.Repeat(LogTopic::kUnconverted, "frame %lld could not be converted: %s",
                    static_cast<long long>(buffer.number), why.c_str());
      memory_.NoteFrame(at, {stream->format(), stream->width(), stream->height(), frameBytes});
      event = stream->Requeue(buffer.index, error);

      lock.lock();
      if (stop_) break;
      cgframe::SnapCall call =
          snap_.Frame(handle_, static_cast<int32_t>(buffer.number & 0x7fffffff), slot);
      lock.unlock();
      if (!call.Run()) log_.Say("the snap callback threw; ignored");
      slot = (slot + 1) % slotCount;
    }
    RaiseNotices();  // a buffer set aside, a restart when none was left

    // A fatal streaming error: restart, a bounded number of times in a row.
    while (event == Stream::Event::kFailed) {
      if (restarts == kMaxRestarts) {
        endReason = "streaming failed (" + std::string(std::strerror(-error)) + ") and " +
                    std::to_string(kMaxRestarts) + " restarts did not mend it";
        log_.Say("%s; its snapping ends", endReason.c_str());
        endCode = CG_ERR_DEVICE;
        break;
      }
      ++restarts;
      log_.Repeat(LogTopic::kRestart, "streaming failed (%s); restarting it (%d of %d)",
                  std::strerror(-error), restarts, kMaxRestarts);
      RaiseNotices();  // before the pause: the host hears of it now
      if (!PauseUnlessStopped(kRestartPause * restarts)) break;
      error = stream->Restart();
      event = error == 0         ? Stream::Event::kNone
              : error == -ENODEV ? Stream::Event::kGone
                                 : Stream::Event::kFailed;
    }
    if (event == Stream::Event::kGone) {
      log_.Say("the device is gone; its snapping ends");
      endCode = CG_ERR_DEVICE_GONE;
    }
    lock.lock();
    if (endCode != CG_OK) break;
  }
  lock.unlock();

  stream.reset();  // stops streaming and unmaps; quick on a device that is gone
  memory_.Release();
  log_.FlushRepeats();
  log_.TakeNotices();  // raised only while the snap runs: none carries over to the next
  lock.lock();
  if (endCode == CG_ERR_DEVICE_GONE) gone_ = true;
  snapping_ = false;
  if (endCode != CG_OK && !stop_ && snap_.open()) {
    // The end-of-snap callback: the host learns that no frame follows.
    cgframe::SnapCall call =
        snap_.End(handle_, endCode, endReason.empty() ? nullptr : endReason.c_str());
    lock.unlock();
    if (!call.Run()) log_.Say("the snap callback threw; ignored");
    lock.lock();
  }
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
