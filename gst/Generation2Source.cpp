// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation 2's capture object behind the vessaro2src elements: one CVessaro
// per process, one turned and cropped picture per channel.
#include <array>

#include <vessaro/CVessaro.h>

#include "CaptureSource.h"
#include "PicturePool.h"

namespace vessaro::gst {
namespace {

class Generation2Source final : public CaptureSource {
 public:
  Generation2Source() {
    for (std::shared_ptr<PicturePool>& pool : pools_) pool = std::make_shared<PicturePool>();
    capture_.InitCard();
    started_ = capture_.Capture() == CardCapturing;
  }
  ~Generation2Source() override { Stop(); }

  void Stop() override {
    if (started_ && capture_.QueryCardStatus() == CardCapturing) capture_.Capture();
    started_ = false;
  }

  int WaitFrameInfo(int channel, int64_t after, int timeoutMs, VessaroFrameInfo* info,
                    VessaroWaitCancel* cancel) override {
    return capture_.WaitFrameInfo(channel, after, timeoutMs, info, cancel);
  }
  int GetChannelStatus(int channel, VessaroChannelStatus* status) override {
    return capture_.GetChannelStatus(channel, status);
  }
  int PacingChannel(int channel) const override { return channel; }

  // Format and TakePicture: one thread at a time per channel, different
  // channels at once, as GetChannelImage allows.
  bool Format(int channel, PictureFormat& format, std::string& problem) override {
    IplImage* picture = nullptr;
    if (!capture_.GetChannelImage(channel, &picture) || !picture) {
      problem = "channel " + std::to_string(channel) +
                " gives no picture: it has no Capture element in CardConfig.xml, or its "
                "VideoFormat or ImageSize was refused (see the warnings before this one)";
      return false;
    }
    format = {picture->width, picture->height, picture->nChannels};
    cvReleaseImage(&picture);
    if (format.channels != 1 && format.channels != 3) {
      problem = "channel " + std::to_string(channel) + " gives pictures of " +
                std::to_string(format.channels) +
                " channels; set VideoFormat in CardConfig.xml to an 8-bit grey (5, 6) or a colour "
                "format";
      return false;
    }
    return true;
  }

  GstBuffer* TakePicture(int channel, const PictureFormat& format,
                         VessaroFrameInfo& info) override {
    // A picture of cvCreateImage that came back from downstream is refilled
    // in place by GetChannelImage (the one copy); the buffer then lends its
    // pixels downstream until it is freed.
    if (channel < 0 || channel >= static_cast<int>(pools_.size())) return nullptr;
    const std::shared_ptr<PicturePool>& pool = pools_[static_cast<size_t>(channel)];
    IplImage* picture = pool->Take();
    if (!capture_.GetChannelImage(channel, &picture) || !picture) {
      cvReleaseImage(&picture);
      return nullptr;
    }
    if (picture->width != format.width || picture->height != format.height ||
        picture->nChannels != format.channels || !capture_.GetPictureFrameInfo(channel, &info)) {
      cvReleaseImage(&picture);
      return nullptr;
    }
    return pool->Lend(picture);
  }

 private:
  CVessaro capture_;
  bool started_ = false;
  /// One per channel, made before any picture call so that calls for
  /// different channels share nothing; pictures lent to buffers outlive the
  /// source safely.
  std::array<std::shared_ptr<PicturePool>, 4> pools_;
};

}  // namespace

std::unique_ptr<CaptureSource> OpenCaptureSource() { return std::make_unique<Generation2Source>(); }

}  // namespace vessaro::gst
