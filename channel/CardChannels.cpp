// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardChannels.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "CardSdk.h"
#include "ChannelMessage.h"
#include "MessageBox.h"
#include "PictureHeap.h"
#include "VideoFormat.h"

namespace vessaro {
namespace {

constexpr int kInputWidth = 768;
constexpr int kInputHeight = 576;
constexpr uint8_t kPllFrequency = 245;
constexpr int kSlotCount = 2;

/// The SDK's name of card `cardNumber` ("simulated card 2", "/dev/video3"),
/// empty when it gives none.
std::string CardName(int cardNumber) {
  char name[sizeof(VessaroChannelStatus::device)] = {};
  if (CGGetCardName(cardNumber, name, static_cast<int>(sizeof name)) != 0) return {};
  return name;
}

/// "Channel 2 (card 2, /dev/video3)": how a message names a channel.
std::string ChannelName(int index, const char* device) {
  const std::string number = std::to_string(index + 1);
  std::string text = "Channel " + number + " (card " + number;
  if (device && *device) text += std::string(", ") + device;
  return text + ")";
}

/// The SDK's text for a failed open or start of channel `index`'s card;
/// for a device another program holds, also who holds it.
std::string CardFailureText(int index, int result) {
  std::string text = SdkErrorText(result);
  char holders[512] = {};
  if (result == CG_ERR_DEVICE_BUSY &&
      CGGetCardHolders(index + 1, holders, static_cast<int>(sizeof holders)) == 0 && *holders)
    text += std::string(" ") + holders;
  return text;
}

}  // namespace

std::string CardChannels::DescribeChannel(int index) {
  return ChannelName(index, CardName(index + 1).c_str());
}

CardChannels::CardChannels(const ChannelPolicy& policy) : policy_(policy) {}

CardChannels::~CardChannels() { Close(); }

void CardChannels::SetDispDesc(const ChannelProgram* programs, int count) {
  if (count > kMaxChannels || count < 0) {
    int used = std::clamp(count, 0, kMaxChannels);
    boundary::ShowMessageBox(boundary::kCaptionSettings,
                             "The settings ask for " + std::to_string(count) +
                                 " channels; the cards have room for 0 to " +
                                 std::to_string(kMaxChannels) + ", so " + std::to_string(used) +
                                 " are used.");
    count = used;
  }
  CloseCards();
  channelCount_ = count;
  int64_t frameBytes = 0;
  for (int i = 0; i < count; ++i) {
    OpenChannel(i, programs[i]);
    frameBytes += channels_[i].frameBufferSize;
  }
  // A picture call hands out at most the frames' bytes (gen 2: one picture
  // per frame, cropped or turned; gen 1: one grey picture of all of them).
  KeepPicturesInHeap(static_cast<size_t>(frameBytes));
}

void CardChannels::OpenChannel(int index, const ChannelProgram& program) {
  CardChannel& channel = channels_[index];
  channel.channelIndex = index;  // before anything reports on the channel
  channel.failureReported = false;
  channel.cardHandle = 0;
  int result = BeginCGCard(index + 1, &channel.cardHandle);
  channel.figures.Opened(channel.cardHandle, result, CardName(index + 1));
  if (result != 0) ReportCardFailure(index, "could not be opened", result);

  channel.snapWord0 = 0;
  channel.snapWord1 = 0;
  channel.snapWord2 = 1;
  channel.snapStartFlag = 1;
  PrepareFrameBuffer(channel, program);

  channel.videoStandard = 0;
  channel.scanMode = 0;
  channel.videoSource = program.videoSource;
  channel.sourceIndex = program.sourceIndex;
  channel.videoFormat = program.videoFormat;
  channel.frameReady.store(0);
  channel.brightness = static_cast<uint8_t>(program.brightness);
  channel.contrast = static_cast<uint8_t>(program.contrast);
  channel.hue = static_cast<uint8_t>(program.hue);
  channel.saturation = static_cast<uint8_t>(program.saturation);
  channel.pllFrequency = kPllFrequency;
  channel.crystalSelect = program.crystalSelect;
  channel.width = program.width;
  channel.height = program.height;

  win32::SetRect(&channel.inputWindow, 0, 0, kInputWidth, kInputHeight);
  win32::SetRect(&channel.outputWindow, 0, 0, program.width, program.height);

  channel.bitmapInfo = new (channel.bitmapInfoArea) win32::BITMAPINFO{};
  win32::BITMAPINFOHEADER& header = channel.header();
  header.biSize = sizeof(win32::BITMAPINFOHEADER);
  header.biWidth = program.width;
  header.biHeight = program.height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<uint16_t>(VideoFormatToRgb(program.videoFormat));
}

void CardChannels::PrepareFrameBuffer(CardChannel& channel, const ChannelProgram& program) {
  const std::string name = DescribeChannel(channel.channelIndex);
  int64_t size = 0;
  if (VideoFormatToRgb(program.videoFormat) == 0) {
    ShowChannelMessage(boundary::kCaptionSettings, channel.channelIndex,
                       name + ": video format " + std::to_string(program.videoFormat) +
                           " is not one of 0 to 6; the channel captures no pictures.");
  } else if (program.width < 1 || program.height < 1 || program.width > kMaxFrameSide ||
             program.height > kMaxFrameSide) {
    ShowChannelMessage(boundary::kCaptionSettings, channel.channelIndex,
                       name + ": picture size " + std::to_string(program.width) + " x " +
                           std::to_string(program.height) + " is outside 1 to " +
                           std::to_string(kMaxFrameSide) +
                           " pixels a side; the channel captures no pictures.");
  } else {
    size = FrameBufferSize(program.width, program.height, program.videoFormat);
  }

  // The buffer is cleared or replaced below: it holds no frame any more.
  channel.figures.ForgetFrame();
  std::unique_lock<std::mutex> lock = channel.figures.LockFrame();
  if (size > 0 && channel.frameBuffer && channel.frameBufferSize == size) {
    std::memset(channel.frameBuffer.get(), 0, static_cast<size_t>(size));
    return;
  }
  if (channel.frameBuffer) {
    // A picture header handed out by generation 1 may still point into the
    // old buffer: keep it until the object goes. Generation 2 hands out copies.
    if (policy_.keepReplacedBuffers) {
      retiredBuffers_.push_back({std::move(channel.frameBuffer), channel.frameBufferSize});
    }
    channel.frameBuffer.reset();
  }
  channel.frameBufferSize = 0;
  if (size <= 0) return;
  // A kept buffer of this size serves again, so that switching between sizes
  // does not grow memory.
  auto kept = std::find_if(retiredBuffers_.begin(), retiredBuffers_.end(),
                           [size](const RetiredBuffer& b) { return b.size == size; });
  if (kept != retiredBuffers_.end()) {
    channel.frameBuffer = std::move(kept->bytes);
    retiredBuffers_.erase(kept);
    std::memset(channel.frameBuffer.get(), 0, static_cast<size_t>(size));
    channel.frameBufferSize = size;
    return;
  }
  channel.frameBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
  if (!channel.frameBuffer) {
    ShowChannelMessage(boundary::kCaptionSettings, channel.channelIndex,
                       name + ": no memory for a frame buffer of " + std::to_string(size) +
                           " bytes; the channel captures no pictures.");
    return;
  }
  channel.frameBufferSize = size;
}

bool CardChannels::InitCard() {
  for (int i = 0; i < channelCount_; ++i) {
    CardChannel& c = channels_[i];
    // Every call is made whatever the one before gave; the first refusal
    // shows in the channel's status.
    int failure = 0;
    const auto note = [&failure](int result) {
      if (failure == 0) failure = result;
    };
    note(CGSetVideoStandard(c.cardHandle, c.videoStandard));
    note(CGSetVideoSource(c.cardHandle, c.videoSource, c.sourceIndex));
    note(CGSetVideoFormat(c.cardHandle, c.videoFormat));
    note(CGSetScanMode(c.cardHandle, c.scanMode));
    note(CGAdjustVideo(c.cardHandle, CG_ADJUST_BRIGHTNESS, c.brightness));
    note(CGAdjustVideo(c.cardHandle, CG_ADJUST_CONTRAST, c.contrast));
    note(CGAdjustVideo(c.cardHandle, CG_ADJUST_HUE, c.hue));
    note(CGAdjustVideo(c.cardHandle, CG_ADJUST_SATURATION, c.saturation));
    note(CGSetPLLFrequency(c.cardHandle, c.pllFrequency));
    const win32::RECT& in = c.inputWindow;
    note(CGSetInputWindow(c.cardHandle, in.left, in.top, in.right - in.left, in.bottom - in.top));
    const win32::RECT& out = c.outputWindow;
    note(CGSetOutputWindow(c.cardHandle, out.left, out.top, out.right - out.left,
                           out.bottom - out.top));
    note(CGSelectCryOSC(c.cardHandle, c.crystalSelect));
    if (failure != 0) c.figures.Failed(failure);
  }
  return true;
}

int CardChannels::Capture() {
  if (status_ == CardCapturing) {
    StopSnapping();
    return status_;
  }
  int64_t offset = 0;
  int started = 0;
  for (int i = 0; i < channelCount_; ++i) {
    CardChannel& c = channels_[i];
    // Before the start: the first callback may come before CGStartSnapEx returns.
    c.header().biBitCount = static_cast<uint16_t>(ConvertedBitCount(c.videoFormat));
    c.snapOffset = static_cast<int32_t>(std::min<int64_t>(offset, INT_MAX));
    // A channel without frame buffer (settings refused when it was opened)
    // has no frame size of ours and nothing to convert into: the card is not
    // started, so it cannot snap into a neighbour's area.
    if (!c.frameBuffer) continue;
    c.figures.StartRun();      // the counters are those of this run; the buffer keeps its frame
    c.figures.SnapStarting();  // the first frame may come before CGStartSnapEx returns
    CGOpenSnapEx(c.cardHandle, &CardChannels::SnapThreadCallbackEx, &c);
    int result = CGStartSnapEx(c.cardHandle, c.snapOffset, c.snapStartFlag, kSlotCount);
    if (result == 0) {
      ++started;
      const win32::RECT& out = c.outputWindow;
      offset += AreaStride(out.right - out.left, out.bottom - out.top, c.videoFormat);
    } else {
      c.figures.Failed(result);
      c.figures.SnapStopped();
      ReportCardFailure(i, "did not start", result);
    }
  }
  if (channelCount_ > 0 && started == 0) {
    // Nothing snaps: the object is not capturing. The registrations made
    // above end here, as a stop would end them.
    for (int i = 0; i < channelCount_; ++i) {
      if (channels_[i].frameBuffer) CGCloseSnapEx(channels_[i].cardHandle);
    }
    return status_;
  }
  status_ = CardCapturing;
  return status_;
}

void CardChannels::ReportCardFailure(int index, const char* what, int result) {
  CardChannel& c = channels_[index];
  if (policy_.failureBoxes == CardFailureBoxes::kSdkTextEveryFailure) {
    ShowChannelMessage(boundary::kCaptionError, index, CardFailureText(index, result));
    return;
  }
  if (c.failureReported) return;
  c.failureReported = true;
  ShowChannelMessage(boundary::kCaptionError, index,
                     DescribeChannel(index) + " " + what + ": " + CardFailureText(index, result) +
                         "\nIts pictures show no new frames.");
}

std::unique_lock<std::mutex> CardChannels::LockFrameForPicture(int index) {
  std::unique_lock<std::mutex> lock = LockFrame(index);
  channels_[index].figures.NotePictureFrame();
  return lock;
}

int CardChannels::GetFrameInfo(int index, VessaroFrameInfo* info) const {
  if (info == nullptr || index < 0 || index >= channelCount_) return 0;
  *info = channels_[index].figures.published();
  return 1;
}

int CardChannels::GetPictureFrameInfo(int index, VessaroFrameInfo* info) const {
  if (info == nullptr || index < 0 || index >= channelCount_) return 0;
  *info = channels_[index].figures.pictureFrame();
  return 1;
}

int CardChannels::WaitFrameInfo(int index, int64_t afterFrameNumber, int timeoutMs,
                                VessaroFrameInfo* info, VessaroWaitCancel* cancel) const {
  // Reads nothing the host's thread writes: the figures say whether the
  // channel snaps.
  if (info == nullptr || index < 0 || index >= kMaxChannels) return 0;
  return channels_[index].figures.Wait(afterFrameNumber, timeoutMs, info, cancel);
}

int CardChannels::GetChannelStatus(int index, VessaroChannelStatus* status) const {
  if (status == nullptr || index < 0 || index >= kMaxChannels) return 0;
  HCG handle = 0;
  VessaroChannelStatus now = channels_[index].figures.Status(MonotonicNs(), &handle);
  if (now.state == VESSARO_CHANNEL_RUNNING) {
    // Outside every lock of ours; the SDK answers at once (CGGetSignalStatus).
    // A card that cannot tell (or has just gone: its end of snap follows)
    // counts as having a signal.
    int present = 1;
    if (CGGetSignalStatus(handle, &present) == 0 && present == 0)
      now.state = VESSARO_CHANNEL_NO_SIGNAL;
  }
  *status = now;
  return 1;
}

bool CardChannels::StopSnapping() {
  if (status_ != CardCapturing) return false;
  for (int i = 0; i < channelCount_; ++i) {
    CGCloseSnapEx(channels_[i].cardHandle);
    channels_[i].figures.SnapStopped();  // no frame follows: its waits end
  }
  status_ = CardStopped;
  return true;
}

void CardChannels::CloseCards() {
  StopSnapping();
  for (int i = 0; i < channelCount_; ++i) {
    EndCGCard(channels_[i].cardHandle);
    channels_[i].figures.Closed();
  }
  channelCount_ = 0;
}

void CardChannels::Close() {
  CloseCards();
  for (CardChannel& channel : channels_) {
    channel.figures.ForgetFrame();
    std::unique_lock<std::mutex> lock = channel.figures.LockFrame();
    channel.frameBuffer.reset();
    channel.frameBufferSize = 0;
  }
  retiredBuffers_.clear();
}

void CardChannels::SnapEnded(CardChannel& c, int cause, const char* reason) {
  if (!c.figures.SnapEnded(cause)) return;
  // No lock of ours is held here: the handler is host code.
  HCG handle = 0;
  const VessaroChannelStatus status = c.figures.Status(MonotonicNs(), &handle);
  // The card's own words say more than the code's text, when it has them.
  std::string why = reason && *reason ? reason : SdkErrorText(cause);
  if (!why.empty() && why.back() != '.') why += '.';
  const std::string what =
      cause == CG_ERR_DEVICE_GONE
          ? "Its device went away. Connect the camera's card again (or load its driver), then "
            "call UpdateSetting to open it again."
          : "Check the card and its driver, then call UpdateSetting to start it again.";
  ShowChannelMessage(boundary::kCaptionError, c.channelIndex,
                     ChannelName(c.channelIndex, status.device) + " stopped capturing: " + why +
                         "\nIts pictures show no new frames. " + what);
}

void CardChannels::SnapNotice(const CardChannel& c, int code, const char* text) {
  // No lock of ours is held here: the handler is host code.
  HCG handle = 0;
  const VessaroChannelStatus status = c.figures.Status(MonotonicNs(), &handle);
  std::string what = text && *text ? text : SdkErrorText(code);
  if (!what.empty() && what.back() == '.') what.pop_back();
  ShowChannelMessage(boundary::kCaptionWarning, c.channelIndex,
                     ChannelName(c.channelIndex, status.device) + ": " + what +
                         ". The card snaps on; if this comes often, check the card, its cable "
                         "and its driver.");
}

int CardChannels::SnapThreadCallbackEx(tagSANP_INFO* info) {
  const int64_t arrivedNs = MonotonicNs();
  CardChannel& c = *static_cast<CardChannel*>(info->context);
  if (info->slotIndex < 0) {
    if (info->slotIndex == CG_SNAP_END)
      SnapEnded(c, info->frameNumber, info->text);  // a snap that stopped by itself
    else if (info->slotIndex == CG_SNAP_NOTICE)
      SnapNotice(c, info->frameNumber, info->text);
    return 1;  // no slot, and no other event is known
  }
  c.frameReady.store(0);
  win32::BITMAPINFOHEADER& header = c.header();
  header.biWidth = c.outputWindow.right - c.outputWindow.left;
  header.biHeight = c.outputWindow.bottom - c.outputWindow.top;
  const int64_t frameSize = FrameSize(header.biWidth, header.biHeight, c.videoFormat);
  if (c.frameBuffer && frameSize > 0) {
    VessaroFrameInfo frame;
    bool converted = false;
    {
      std::unique_lock<std::mutex> lock = c.figures.LockFrame();
      HCGMEM memory = 0;
      void* address = nullptr;
      const int64_t start = c.snapOffset + int64_t{info->slotIndex} * frameSize;
      if (start <= INT_MAX && frameSize <= INT_MAX &&
          CGStaticMemLock(static_cast<int>(start), static_cast<int>(frameSize), &memory,
                          &address) == 0) {
        CGDataTransform(c.frameBuffer.get(), address, header.biWidth, header.biHeight,
                        header.biBitCount, 1);
        CGStaticMemUnlock(memory);
        converted = true;
      }
      frame = c.figures.CountFrame(info->frameNumber, arrivedNs, converted);
    }
    c.figures.Publish(frame, converted);  // after the frame lock is left: one lock at a time
  }
  c.frameReady.store(1);
  return 1;
}

}  // namespace vessaro
