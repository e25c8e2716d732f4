// SPDX-License-Identifier: LGPL-2.1-or-later
// The two generations behind Capture.h: thin forwarding to CVessaro (one
// picture per channel) and Vessaro (the stitched picture as channel 0), with
// the locks that keep each library's threading rules.
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <cmath>
#include <cstdlib>
#include <numeric>

#include <vessaro/CGSim.h>
#include <vessaro/CVessaro.h>
#include <vessaro/Vessaro.h>

#include "Capture.h"

namespace vessaro::serve {
namespace {

bool FillView(const IplImage* picture, PictureView& view) {
  if (picture == nullptr || picture->depth != IPL_DEPTH_8U ||
      (picture->nChannels != 1 && picture->nChannels != 3))
    return false;
  view = {reinterpret_cast<const unsigned char*>(picture->imageData), picture->width,
          picture->height, picture->nChannels, picture->widthStep};
  return true;
}

/// The channels the settings use: they are 0 to n - 1. GetChannelStatus may
/// be asked from any thread.
template <typename Library>
int ChannelsInUse(Library& capture) {
  int count = 0;
  VessaroChannelStatus status;
  while (count < kMaxChannels && capture.GetChannelStatus(count, &status) == 1 &&
         status.state != VESSARO_CHANNEL_UNUSED)
    ++count;
  return count;
}

class Generation2Capture final : public Capture {
 public:
  ~Generation2Capture() override {
    if (capture_.QueryCardStatus() == CardCapturing) capture_.Capture();
    for (IplImage*& picture : pictures_) cvReleaseImage(&picture);
  }

  void Start() override {
    capture_.InitCard();
    if (capture_.QueryCardStatus() != CardCapturing) capture_.Capture();
  }
  void Reload() override {
    std::unique_lock<std::shared_mutex> lock(pictureCalls_);
    capture_.UpdateSetting();
  }
  int ChannelCount() override { return ChannelsInUse(capture_); }
  bool Figures(int channel, ChannelFigures& figures) override {
    if (capture_.GetChannelStatus(channel, &figures.status) != 1 ||
        figures.status.state == VESSARO_CHANNEL_UNUSED)
      return false;
    if (capture_.GetFrameInfo(channel, &figures.frame) != 1) figures.frame = {-1, 0, 0, 0};
    return true;
  }

  int WaitFrame(int channel, int64_t after, int timeoutMs, VessaroFrameInfo* info,
                VessaroWaitCancel* cancel) override {
    return capture_.WaitFrameInfo(channel, after, timeoutMs, info, cancel);
  }
  // Each channel's pictures come from its own feed thread, as GetChannelImage
  // allows; UpdateSetting must not run meanwhile.
  bool TakePicture(int channel, PictureView& picture, VessaroFrameInfo& info) override {
    if (channel < 0 || channel >= kMaxChannels) return false;
    std::shared_lock<std::shared_mutex> lock(pictureCalls_);
    IplImage*& held = pictures_[static_cast<size_t>(channel)];
    if (capture_.GetChannelImage(channel, &held) != 1 || !FillView(held, picture)) return false;
    return capture_.GetPictureFrameInfo(channel, &info) == 1;
  }

 private:
  CVessaro capture_;
  /// Shared by the picture calls of the feed threads, held alone by Reload.
  std::shared_mutex pictureCalls_;
  /// Each channel's last picture, refilled in place by the next; owned,
  /// touched only by that channel's feed thread (and the destructor).
  std::array<IplImage*, kMaxChannels> pictures_{};
};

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

class Generation1Capture final : public Capture {
 public:
  ~Generation1Capture() override {
    if (capture_.QueryCardStatus() == CardCapturing) capture_.Capture();
    cvReleaseImage(&picture_);
  }

  void Start() override {
    std::lock_guard<std::mutex> lock(hostCalls_);
    capture_.InitCard();
    if (capture_.QueryCardStatus() != CardCapturing) capture_.Capture();
  }
  void Reload() override {
    std::lock_guard<std::mutex> lock(hostCalls_);
    capture_.UpdateSetting();
  }
  int ChannelCount() override { return ChannelsInUse(capture_) > 0 ? 1 : 0; }
  bool Figures(int channel, ChannelFigures& figures) override {
    const int cameras = ChannelsInUse(capture_);
    if (channel != 0 || cameras == 0) return false;
    figures = {};
    std::string devices;
    int64_t lost = 0;
    for (int camera = 0; camera < cameras; ++camera) {
      VessaroChannelStatus status;
      capture_.GetChannelStatus(camera, &status);
      if (camera == 0 || Severity(status.state) > Severity(figures.status.state)) {
        figures.status.state = status.state;
      }
      if (figures.status.lastError == 0) figures.status.lastError = status.lastError;
      if (camera == 0) figures.status.framesPerSecond = status.framesPerSecond;
      devices += (camera == 0 ? "" : ", ") + std::string(status.device);
      VessaroFrameInfo frame{-1, 0, 0, 0};
      std::lock_guard<std::mutex> lock(hostCalls_);
      if (capture_.GetFrameInfo(camera, &frame) == 1) {
        if (camera == 0) figures.frame = frame;
        lost += frame.framesLost;
      }
    }
    figures.frame.framesLost = lost;
    std::snprintf(figures.status.device, sizeof figures.status.device, "%s", devices.c_str());
    return true;
  }

  int WaitFrame(int, int64_t after, int timeoutMs, VessaroFrameInfo* info,
                VessaroWaitCancel* cancel) override {
    return capture_.WaitFrameInfo(0, after, timeoutMs, info, cancel);  // the first camera paces
  }
  bool TakePicture(int channel, PictureView& picture, VessaroFrameInfo& info) override {
    if (channel != 0) return false;
    std::lock_guard<std::mutex> lock(hostCalls_);
    cvReleaseImage(&picture_);  // the allocator hands the same memory to the next
    capture_.MergeImage(&picture_);
    return FillView(picture_, picture) && capture_.GetPictureFrameInfo(0, &info) == 1;
  }

 private:
  Vessaro capture_;
  /// Vessaro takes one call at a time: the feed's MergeImage, the host
  /// thread's GetFrameInfo, InitCard and UpdateSetting.
  std::mutex hostCalls_;
  IplImage* picture_ = nullptr;  ///< the last stitched picture; owned; guarded by hostCalls_
};

}  // namespace

bool SetSettingsFolder(int generation, const std::string& folder) {
  // Both libraries export VessaroSetSettingsFolder: ask the one in force by
  // its soname, so the call never lands in the other.
  void* library = dlopen(generation == 1 ? VESSARO1_SONAME : VESSARO2_SONAME,
                         RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return false;
  using Call = int (*)(const char*);
  const auto call = reinterpret_cast<Call>(dlsym(library, "VessaroSetSettingsFolder"));
  const bool inForce = call != nullptr && call(folder.c_str()) == 1;
  dlclose(library);
  return inForce;
}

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

std::unique_ptr<Capture> OpenCapture(int generation) {
  if (generation == 1) return std::make_unique<Generation1Capture>();
  return std::make_unique<Generation2Capture>();
}

}  // namespace vessaro::serve
