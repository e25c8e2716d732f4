// Generation 2's capture object behind the vessaro2src elements: one CVessaro
// per process, one turned and cropped picture per channel.
#include <map>

#include <vessaro/CVessaro.h>

#include "CaptureSource.h"
#include "PicturePool.h"

namespace vessaro::gst {
namespace {

class Generation2Source final : public CaptureSource {
 public:
  Generation2Source() {
    capture_.InitCard();
    started_ = capture_.Capture() == CardCapturing;
  }
  ~Generation2Source() override { Stop(); }

  void Stop() override {
    if (started_ && capture_.QueryCardStatus() == CardCapturing) capture_.Capture();
    started_ = false;
  }

  int WaitFrameInfo(int channel, int64_t after, int timeoutMs, VessaroFrameInfo* info) override {
    return capture_.WaitFrameInfo(channel, after, timeoutMs, info);
  }
  int GetChannelStatus(int channel, VessaroChannelStatus* status) override {
    return capture_.GetChannelStatus(channel, status);
  }
  int PacingChannel(int channel) const override { return channel; }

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
    std::shared_ptr<PicturePool>& pool = pools_[channel];
    if (!pool) pool = std::make_shared<PicturePool>();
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
  /// Per channel; pictures lent to buffers outlive the source safely.
  std::map<int, std::shared_ptr<PicturePool>> pools_;
};

}  // namespace

std::unique_ptr<CaptureSource> OpenCaptureSource() { return std::make_unique<Generation2Source>(); }

}  // namespace vessaro::gst
