// SPDX-License-Identifier: LGPL-2.1-or-later
// The generation-1 capture object: construction, programming, snapping,
// reloading the settings and destruction. The picture calls are in
// Stitching.cpp.
#include <vessaro/Vessaro.h>

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "CardSdk.h"
#include "CardSettingFile.h"
#include "Guarded.h"
#include "MessageBox.h"
#include "VessaroImpl.h"

// A nested class takes the exported class's visibility; this one stays
// inside the library.
class __attribute__((visibility("hidden"))) Vessaro::Impl : public vessaro::VessaroImpl {};

namespace vessaro {
namespace {

/// Generation 1 hands out headers over the frame buffers, so a replaced
/// buffer stays until the object goes; every failed open or start is shown
/// with the SDK's text.
constexpr ChannelPolicy kChannelPolicy{/*keepReplacedBuffers=*/true,
                                       CardFailureBoxes::kSdkTextEveryFailure};

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

}  // namespace

VessaroImpl::VessaroImpl() : channels(kChannelPolicy) {
  LoadSettings(/*createWhenMissing=*/true);
  WarnWhenNoCard();
  SetDispDesc();
}

VessaroImpl::~VessaroImpl() {
  // Stop snapping (waiting for callbacks in flight), close the cards, free
  // the frame buffers; the slot arrays and scratch pictures go afterwards
  // with the members.
  channels.Close();
}

void VessaroImpl::LoadSettings(bool createWhenMissing) {
  // A reload starts from the seam as loaded, not from InitCard's sum, so an
  // entry the file lacks keeps the loaded value.
  cardParam.mergeWidth[2] = loadedSeam23_;
  std::vector<std::string> problems;
  // No path (the host executable's folder cannot be told): the load says so,
  // and nothing is created at the filesystem's root instead.
  const std::string path = CardSettingFilePath();
  std::error_code error;
  const std::filesystem::file_status found = std::filesystem::status(path, error);
  if (createWhenMissing && !path.empty() && found.type() == std::filesystem::file_type::not_found) {
    SetCardParam(cardParam);  // the file gets the defaults; the object goes on with them
  } else {
    LoadCardParam(cardParam, &problems);
  }
  loadedSeam23_ = cardParam.mergeWidth[2];

  if (!problems.empty()) boundary::ShowMessageBox(boundary::kCaptionSettings, JoinLines(problems));
  const std::string notice =
      StitchSettingsNotice(cardParam, cardParam.cameraCount, CardChannels::kMaxFrameSide,
                           path.empty() ? std::string(kCardSettingFileName) : path);
  if (!notice.empty()) boundary::ShowMessageBox(boundary::kCaptionSettings, notice);
}

void VessaroImpl::SetDispDesc() {
  std::array<ChannelProgram, CardChannels::kMaxChannels> programs;
  for (int i = 0; i < CardChannels::kMaxChannels; ++i) {
    ChannelProgram& program = programs[i];
    program.videoFormat = cardParam.videoFormat;
    program.videoSource = 0;
    program.sourceIndex = 1;
    program.crystalSelect = cardParam.crystalSelect;
    program.brightness = cardParam.brightness[i];
    program.contrast = cardParam.contrast[i];
    program.hue = 128;
    program.saturation = 128;
    program.width = cardParam.width;
    program.height = cardParam.height;
  }
  channels.SetDispDesc(programs.data(), cardParam.cameraCount);
}

void VessaroImpl::MakeSlotArrays(int count) {
  if (count < 0) count = 0;
  sourceHeaders.reset(new IplImage*[static_cast<size_t>(count)]());
  rotatedImages.reset(new IplImage*[static_cast<size_t>(count)]());
  slotCount_ = count;
}

bool VessaroImpl::InitCard() {
  channels.InitCard();
  if (cardParam.rotateDirection != 0) MakeSlotArrays(channels.channelCount());
  // Always from the loaded 2-3 seam: calling InitCard again changes nothing.
  cardParam.mergeWidth[2] = SeamSum(cardParam.mergeWidth[1], loadedSeam23_);
  return true;
}

int VessaroImpl::Capture() { return channels.Capture(); }

CardStatus VessaroImpl::QueryCardStatus() const { return channels.status(); }

void VessaroImpl::UpdateSetting() {
  const bool wasCapturing = channels.status() == CardCapturing;
  if (wasCapturing) Capture();
  LoadSettings(/*createWhenMissing=*/false);
  SetDispDesc();
  InitCard();
  if (wasCapturing) Capture();
}

}  // namespace vessaro

Vessaro::Vessaro()
    : impl_(vessaro::boundary::Guarded("Vessaro::Vessaro", std::unique_ptr<Impl>(),
                                       [] { return std::make_unique<Impl>(); })) {}

Vessaro::~Vessaro() = default;

bool Vessaro::InitCard() {
  return vessaro::boundary::Guarded("Vessaro::InitCard", true,
                                    [this] { return !impl_ || impl_->InitCard(); });
}

int Vessaro::Capture() {
  return vessaro::boundary::Guarded(
      "Vessaro::Capture", static_cast<int>(QueryCardStatus()),
      [this] { return impl_ ? impl_->Capture() : static_cast<int>(CardStopped); });
}

CardStatus Vessaro::QueryCardStatus() { return impl_ ? impl_->QueryCardStatus() : CardStopped; }

void Vessaro::UpdateSetting() {
  vessaro::boundary::Guarded("Vessaro::UpdateSetting", 0, [this] {
    if (impl_) impl_->UpdateSetting();
    return 0;
  });
}

IplImage* Vessaro::MergeImage(IplImage** image) {
  return vessaro::boundary::Guarded("Vessaro::MergeImage", static_cast<IplImage*>(nullptr),
                                    [this, image] {
                                      if (impl_) return impl_->MergeImage(image);
                                      if (image) *image = nullptr;
                                      return static_cast<IplImage*>(nullptr);
                                    });
}

void Vessaro::GetSeparateImage(IplImage** images) {
  vessaro::boundary::Guarded("Vessaro::GetSeparateImage", 0, [this, images] {
    if (impl_) impl_->GetSeparateImage(images);
    return 0;
  });
}

int Vessaro::GetFrameInfo(int channel, VessaroFrameInfo* info) {
  return vessaro::boundary::Guarded("Vessaro::GetFrameInfo", 0,
                                    [&] { return impl_ ? impl_->GetFrameInfo(channel, info) : 0; });
}

int Vessaro::GetPictureFrameInfo(int channel, VessaroFrameInfo* info) {
  return vessaro::boundary::Guarded("Vessaro::GetPictureFrameInfo", 0, [&] {
    return impl_ ? impl_->GetPictureFrameInfo(channel, info) : 0;
  });
}

// Both may come from any thread of the host. Nothing here touches the object
// once the wait returns: a destructor that ran meanwhile may have freed it.
int Vessaro::WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs,
                           VessaroFrameInfo* info) {
  return WaitFrameInfo(channel, afterFrameNumber, timeoutMs, info, nullptr);
}

int Vessaro::WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs,
                           VessaroFrameInfo* info, VessaroWaitCancel* cancel) {
  return vessaro::boundary::Guarded("Vessaro::WaitFrameInfo", 0, [&] {
    return impl_ ? impl_->WaitFrameInfo(channel, afterFrameNumber, timeoutMs, info, cancel) : 0;
  });
}

int Vessaro::GetChannelStatus(int channel, VessaroChannelStatus* status) {
  return vessaro::boundary::Guarded("Vessaro::GetChannelStatus", 0, [&] {
    if (impl_) return impl_->GetChannelStatus(channel, status);
    // No object state at all: every channel is unused.
    if (status == nullptr || channel < 0 || channel >= vessaro::kMaxChannels) return 0;
    *status = VessaroChannelStatus{};
    return 1;
  });
}
