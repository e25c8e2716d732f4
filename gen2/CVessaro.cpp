// SPDX-License-Identifier: LGPL-2.1-or-later
#include <vessaro/CVessaro.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "CVessaroImpl.h"
#include "CardConfig.h"
#include "CardSdk.h"
#include "ChannelMessage.h"
#include "Guarded.h"
#include "ImagePipeline.h"
#include "MessageBox.h"

using vessaro::CardChannels;
using vessaro::CardConfig;
using vessaro::ChannelProgram;
using vessaro::ImagePtr;
using vessaro::TheCardConfig;
namespace boundary = vessaro::boundary;

namespace {

constexpr const char* kSecondObjectText =
    "Another CVessaro object is already using the capture cards in this process. The "
    "settings are shared by the whole library, so one object at a "
    "time can hold the cards: this object opens no channel. Destroy the other object "
    "first, then call UpdateSetting on this one or make a new one.";

/// Generation 2 hands out copies, so a replaced buffer is freed at once; a
/// card that fails to open or start is told once, by channel.
constexpr vessaro::ChannelPolicy kChannelPolicy{/*keepReplacedBuffers=*/false,
                                                vessaro::CardFailureBoxes::kNamedOncePerCard};

}  // namespace

// ---------------------------------------------------------------------------
// CVessaro::Impl

CVessaro::Impl::Impl() : channels(kChannelPolicy) {}

CVessaro::Impl::~Impl() {
  // Stop snapping (waiting for callbacks in flight), close the cards, then
  // free the buffers; the claim goes last, with its member.
  if (configured) channels.Close();
}

void CVessaro::Impl::Construct() {
  // Refused before the settings reader is touched: it is the other object's.
  if (!claim.TryAcquire()) {
    boundary::ShowMessageBox(boundary::kCaptionErrorMessage, kSecondObjectText);
    return;
  }
  std::string why;
  if (!vessaro::OpenCardConfig(why)) {  // also loads it, when it opens
    claim.Release();
    boundary::ShowMessageBox(boundary::kCaptionErrorMessage,
                             vessaro::FileOpenErrorText() + "\n" + why);
    return;
  }

  vessaro::WarnWhenNoCard();

  SetDispDesc();
  configured = true;
}

void CVessaro::Impl::SetDispDesc() {
  const CardConfig& config = TheCardConfig();
  // The loader keeps channelCount within 0 to 4 and one setting per channel;
  // never read past either.
  const int count = static_cast<int>(std::clamp<int64_t>(
      std::min<int64_t>(config.channelCount, static_cast<int64_t>(config.channelSettings.size())),
      0, CardChannels::kMaxChannels));
  std::array<ChannelProgram, CardChannels::kMaxChannels> programs{};
  for (int i = 0; i < count; ++i) {
    const ChannelSetting& setting = config.channelSettings[i];
    ChannelProgram& program = programs[i];
    program.videoFormat = config.videoFormat;
    program.videoSource = config.videoSource;
    program.sourceIndex = config.sourceIndex;
    program.crystalSelect = config.crystalSelect;
    program.brightness = setting.brightness;
    program.contrast = setting.contrast;
    program.hue = setting.hue;
    program.saturation = setting.saturation;
    program.width = setting.width;
    program.height = setting.height;
  }
  channels.SetDispDesc(programs.data(), count);
  emptyCropReported.fill(false);
}

bool CVessaro::Impl::InitCard() {
  if (!configured) return true;
  return channels.InitCard();
}

int CVessaro::Impl::Capture() {
  if (!configured) return CardStopped;
  return channels.Capture();
}

CardStatus CVessaro::Impl::QueryCardStatus() const {
  return configured ? channels.status() : CardStopped;
}

void CVessaro::Impl::UpdateSetting() {
  if (!configured) {
    // Finish the construction that failed, then program the cards as every
    // UpdateSetting does. The object was never snapping.
    Construct();
    if (configured) channels.InitCard();
    return;
  }
  const bool wasSnapping = channels.status() == CardCapturing;
  if (wasSnapping) channels.Capture();  // stops, waiting for callbacks in flight
  vessaro::ReloadCardConfig();          // reads the file again if it changed
  SetDispDesc();                        // closes the earlier cards first
  channels.InitCard();
  if (wasSnapping) channels.Capture();
}

void CVessaro::Impl::GetCaptureImage(std::vector<IplImage*>* images) {
  if (images == nullptr) return;
  // The vector's pictures become the library's again: each either takes its
  // channel's new picture in place (same size and format) or is released.
  std::vector<ImagePtr> earlier;
  earlier.reserve(images->size());
  for (IplImage* picture : *images) earlier.emplace_back(picture);  // null entries stay null
  images->clear();
  if (!configured) return;
  channels.ForgetPictureFrames();  // frame info: only channels copied below have a frame

  const CardConfig& config = TheCardConfig();
  const int count = PictureChannelCount();
  images->reserve(static_cast<size_t>(count));  // so that appending cannot fail below
  for (int i = 0; i < count; ++i) {
    const ChannelSetting& setting = config.channelSettings[i];
    ImagePtr reuse = static_cast<size_t>(i) < earlier.size() ? std::move(earlier[i]) : nullptr;
    bool nothingLeft = false;
    ImagePtr picture = vessaro::MakeChannelPicture(channels, i, setting, std::move(reuse),
                                                   pipelineScratch, &nothingLeft);
    if (!picture) break;  // a channel without frame buffer ends the walk
    if (nothingLeft) ReportEmptyCrop(i, setting, picture->width, picture->height);
    images->push_back(picture.release());
  }
}

int CVessaro::Impl::GetChannelImage(int channel, IplImage** picture) {
  if (!configured || picture == nullptr || channel < 0 || channel >= PictureChannelCount())
    return 0;
  if (channels.channel(channel).convertedChannels() == 0) return 0;  // no frame buffer
  // The host's picture is the library's from here until it is handed back, so
  // that a failure (no memory for a new one) leaves the host null, never a
  // released picture.
  ImagePtr earlier(std::exchange(*picture, nullptr));
  const ChannelSetting& setting = TheCardConfig().channelSettings[channel];
  bool nothingLeft = false;
  ImagePtr made = vessaro::MakeChannelPicture(channels, channel, setting, std::move(earlier),
                                              channelScratch[channel], &nothingLeft);
  const int width = made->width;
  const int height = made->height;
  *picture = made.release();
  if (nothingLeft) ReportEmptyCrop(channel, setting, width, height);
  return 1;
}

int CVessaro::Impl::PictureChannelCount() const {
  return static_cast<int>(std::min<int64_t>(
      channels.channelCount(), static_cast<int64_t>(TheCardConfig().channelSettings.size())));
}

void CVessaro::Impl::ReportEmptyCrop(int index, const ChannelSetting& setting, int width,
                                     int height) {
  if (emptyCropReported[index]) return;
  emptyCropReported[index] = true;
  vessaro::ShowChannelMessage(
      boundary::kCaptionSettings, index,
      CardChannels::DescribeChannel(index) + ": the crop margins (left " +
          std::to_string(setting.cropLeft) + ", right " + std::to_string(setting.cropRight) +
          ", top " + std::to_string(setting.cropTop) + ", bottom " +
          std::to_string(setting.cropBottom) + ") leave nothing of the " + std::to_string(width) +
          " x " + std::to_string(height) + " turned picture, so it is handed out uncropped.");
}

// ---------------------------------------------------------------------------
// CVessaro: every call is guarded so that nothing is thrown at the host.

CVessaro::CVessaro() : impl_(new (std::nothrow) Impl) {
  if (!impl_) {
    boundary::ReportFailure("CVessaro::CVessaro", "no memory for the capture object");
    return;
  }
  boundary::Guarded("CVessaro::CVessaro", [&] { impl_->Construct(); });
}

CVessaro::~CVessaro() = default;

bool CVessaro::InitCard() {
  if (!impl_) return true;
  return boundary::Guarded("CVessaro::InitCard", true, [&] { return impl_->InitCard(); });
}

int CVessaro::Capture() {
  if (!impl_) return CardStopped;
  return boundary::Guarded("CVessaro::Capture", static_cast<int>(CardStopped),
                           [&] { return impl_->Capture(); });
}

CardStatus CVessaro::QueryCardStatus() { return impl_ ? impl_->QueryCardStatus() : CardStopped; }

void CVessaro::UpdateSetting() {
  if (!impl_) return;
  boundary::Guarded("CVessaro::UpdateSetting", [&] { impl_->UpdateSetting(); });
}

void CVessaro::GetCaptureImage(std::vector<IplImage*>* images) {
  if (!impl_) {
    boundary::Guarded("CVessaro::GetCaptureImage", [&] {
      if (images == nullptr) return;
      for (IplImage*& picture : *images) cvReleaseImage(&picture);
      images->clear();
    });
    return;
  }
  boundary::Guarded("CVessaro::GetCaptureImage", [&] { impl_->GetCaptureImage(images); });
}

int CVessaro::GetFrameInfo(int channel, VessaroFrameInfo* info) {
  if (!impl_) return 0;
  return boundary::Guarded("CVessaro::GetFrameInfo", 0,
                           [&] { return impl_->GetFrameInfo(channel, info); });
}

int CVessaro::GetPictureFrameInfo(int channel, VessaroFrameInfo* info) {
  if (!impl_) return 0;
  return boundary::Guarded("CVessaro::GetPictureFrameInfo", 0,
                           [&] { return impl_->GetPictureFrameInfo(channel, info); });
}

// Both may come from any thread of the host. Nothing here touches the object
// once the wait returns: a destructor that ran meanwhile may have freed it.
int CVessaro::WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs,
                            VessaroFrameInfo* info) {
  return WaitFrameInfo(channel, afterFrameNumber, timeoutMs, info, nullptr);
}

int CVessaro::WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs,
                            VessaroFrameInfo* info, VessaroWaitCancel* cancel) {
  if (!impl_) return 0;
  return boundary::Guarded("CVessaro::WaitFrameInfo", 0, [&] {
    return impl_->WaitFrameInfo(channel, afterFrameNumber, timeoutMs, info, cancel);
  });
}

int CVessaro::GetChannelStatus(int channel, VessaroChannelStatus* status) {
  if (!impl_) {
    // No object state at all: every channel is unused.
    if (status == nullptr || channel < 0 || channel >= vessaro::kMaxChannels) return 0;
    *status = VessaroChannelStatus{};
    return 1;
  }
  return boundary::Guarded("CVessaro::GetChannelStatus", 0,
                           [&] { return impl_->GetChannelStatus(channel, status); });
}

int CVessaro::GetChannelImage(int channel, IplImage** picture) {
  if (!impl_) return 0;
  return boundary::Guarded("CVessaro::GetChannelImage", 0,
                           [&] { return impl_->GetChannelImage(channel, picture); });
}
