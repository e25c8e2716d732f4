// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation 1's capture object behind the vessaro1src elements: one Vessaro
// per process, its cameras stitched side by side into one grey picture.
#include <vessaro/Vessaro.h>

#include "CaptureSource.h"

namespace vessaro::gst {
namespace {

void ReleasePicture(gpointer picture) {
  IplImage* image = static_cast<IplImage*>(picture);
  cvReleaseImage(&image);
}

class Generation1Source final : public CaptureSource {
 public:
  Generation1Source() {
    capture_.InitCard();
    started_ = capture_.Capture() == CardCapturing;
  }
  ~Generation1Source() override { Stop(); }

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
  // The stitched picture follows the first camera.
  int PacingChannel(int) const override { return 0; }

  bool Format(int, PictureFormat& format, std::string& problem) override {
    IplImage* picture = nullptr;
    if (!capture_.MergeImage(&picture)) {
      problem =
          "the settings give no stitched picture: check cameraCount, the picture size and the "
          "seam widths in CardSetting.ini (see the warnings before this one)";
      return false;
    }
    format = {picture->width, picture->height, 1};
    cvReleaseImage(&picture);
    return true;
  }

  GstBuffer* TakePicture(int, const PictureFormat& format, VessaroFrameInfo& info) override {
    // MergeImage stitches into a new picture: that is the one copy, and the
    // buffer takes the picture's memory as it is (its row step is a multiple
    // of 4, as GRAY8's), releasing it with the buffer.
    IplImage* picture = nullptr;
    if (!capture_.MergeImage(&picture)) return nullptr;
    if (picture->width != format.width || picture->height != format.height ||
        !capture_.GetPictureFrameInfo(0, &info)) {
      cvReleaseImage(&picture);
      return nullptr;
    }
    return gst_buffer_new_wrapped_full(
        static_cast<GstMemoryFlags>(0), picture->imageData, static_cast<gsize>(picture->imageSize),
        0, static_cast<gsize>(picture->widthStep) * picture->height, picture, ReleasePicture);
  }

 private:
  Vessaro capture_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<CaptureSource> OpenCaptureSource() { return std::make_unique<Generation1Source>(); }

}  // namespace vessaro::gst
