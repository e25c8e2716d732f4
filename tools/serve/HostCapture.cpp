// SPDX-License-Identifier: LGPL-2.1-or-later
// Capture.h over the project's generation adapter (host/Capture.h): the
// server's calls forwarded to Generation<CVessaro> (one picture per channel)
// or Generation<Vessaro> (the stitched picture as channel 0), whose locks
// keep each library's threading rules.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>

#include <vessaro/CGSim.h>

#include "Capture.h"
#include "Generation1.h"
#include "Generation2.h"

namespace vessaro::serve {
namespace {

/// Worse states first: a stitched picture is as healthy as its worst camera.
int Severity(int state) {
  switch (state) {
    case VESSARO_CHANNEL_GONE:
      return 5;
    case VESSARO_CHANNEL_FAILED:
      return 4;
    case VESSARO_CHANNEL_NO_SIGNAL:
      return 3;
    case VESSARO_CHANNEL_STOPPED:
      return 2;
    case VESSARO_CHANNEL_RUNNING:
      return 1;
    default:
      return 0;
  }
}

class HostCapture final : public Capture {
 public:
  explicit HostCapture(std::unique_ptr<host::Capture> capture) : capture_(std::move(capture)) {}
  ~HostCapture() override {
    for (IplImage*& picture : pictures_) cvReleaseImage(&picture);
  }

  void Start() override { capture_->Start(); }
  void Reload() override { capture_->Reload(); }
  int ChannelCount() override {
    const int inUse = capture_->ChannelsInUse();
    return stitched() ? (inUse > 0 ? 1 : 0) : inUse;
  }
  bool Figures(int channel, ChannelFigures& figures) override {
    if (stitched()) return StitchedFigures(channel, figures);
    if (!capture_->ChannelStatus(channel, figures.status) ||
        figures.status.state == VESSARO_CHANNEL_UNUSED)
      return false;
    if (!capture_->FrameInfo(channel, figures.frame)) figures.frame = {-1, 0, 0, 0};
    return true;
  }

  int WaitFrame(int channel, int64_t after, int timeoutMs, VessaroFrameInfo* info,
                VessaroWaitCancel* cancel) override {
    return capture_->WaitFrame(capture_->PacingChannel(channel), after, timeoutMs, *info, cancel)
               ? 1
               : 0;
  }
  bool TakePicture(int channel, PictureView& view, VessaroFrameInfo& info) override {
    if (channel < 0 || channel >= kMaxChannels) return false;
    IplImage*& picture = pictures_[static_cast<size_t>(channel)];
    if (!capture_->TakePicture(channel, picture, info) || picture == nullptr ||
        picture->depth != IPL_DEPTH_8U || (picture->nChannels != 1 && picture->nChannels != 3))
      return false;
    view = {reinterpret_cast<const unsigned char*>(picture->imageData), picture->width,
            picture->height, picture->nChannels, picture->widthStep};
    return true;
  }

 private:
  bool stitched() const { return !capture_->generation().picturePerChannel; }

  /// Generation 1's one channel: the worst state of its cameras, their
  /// devices joined, the first camera's rate and frames (it paces the
  /// stitching) with every camera's lost frames.
  bool StitchedFigures(int channel, ChannelFigures& figures) {
    const int cameras = capture_->ChannelsInUse();
    if (channel != 0 || cameras == 0) return false;
    figures = {};
    std::string devices;
    int64_t lost = 0;
    for (int camera = 0; camera < cameras; ++camera) {
      VessaroChannelStatus status{};
      capture_->ChannelStatus(camera, status);
      if (camera == 0 || Severity(status.state) > Severity(figures.status.state))
        figures.status.state = status.state;
      if (figures.status.lastError == 0) figures.status.lastError = status.lastError;
      if (camera == 0) figures.status.framesPerSecond = status.framesPerSecond;
      devices += (camera == 0 ? "" : ", ") + std::string(status.device);
      VessaroFrameInfo frame{-1, 0, 0, 0};
      if (capture_->FrameInfo(camera, frame)) {
        if (camera == 0) figures.frame = frame;
        lost += frame.framesLost;
      }
    }
    figures.frame.framesLost = lost;
    std::snprintf(figures.status.device, sizeof figures.status.device, "%s", devices.c_str());
    return true;
  }

  std::unique_ptr<host::Capture> capture_;
  /// Each channel's last picture, refilled (2) or replaced (1) by the next;
  /// owned, touched only by that channel's feed thread (and the destructor).
  std::array<IplImage*, kMaxChannels> pictures_{};
};

}  // namespace

void NominalFrameRate(int& numerator, int& denominator) {
  numerator = 25;
  denominator = 1;
  const char* sdk = std::getenv("VESSARO_CARD_SDK");
  if (sdk != nullptr && std::string(sdk) == "v4l2") return;
  // The simulator's rate in thousandths: 25, 12.5 and 29.97 come out whole.
  const double rate = CGSimGetFrameRate();
  if (!(rate > 0 && rate < 1000)) {
    numerator = 0;
    return;
  }
  numerator = static_cast<int>(std::lround(rate * 1000));
  denominator = 1000;
  const int common = std::gcd(numerator, denominator);
  numerator /= common;
  denominator /= common;
}

std::unique_ptr<Capture> OpenCapture(int generation, const host::SettingsChoice* choice,
                                     std::string& problem) {
  host::CaptureOptions options;
  options.settingsOption = "--settings";
  options.holder = "vessaro-serve";
  options.choice = choice;
  host::OpenProblem why;
  std::unique_ptr<host::Capture> capture =
      generation == 1 ? host::OpenCapture<Vessaro>(options, why)
                      : host::OpenCapture<CVessaro>(options, why);
  if (!capture) {
    problem = why.text;
    return nullptr;
  }
  return std::make_unique<HostCapture>(std::move(capture));
}

}  // namespace vessaro::serve
