// SPDX-License-Identifier: LGPL-2.1-or-later
// The generation-1 adapter of the capture demo: Vessaro, one stitched picture
// per fetch (MergeImage).
#include <string>

#include <vessaro/Vessaro.h>

#include "CaptureHost.h"
#include "ChannelLimits.h"

namespace vessaro::grab {
namespace {

class Generation1Host final : public CaptureHost {
 public:
  ~Generation1Host() override { ReleasePictures(); }

  void InitCard() override { vessaro_.InitCard(); }
  int Capture() override { return vessaro_.Capture(); }
  void ReleasePictures() override { cvReleaseImage(&picture_); }  // null stays null
  void FetchPictures() override { vessaro_.MergeImage(&picture_); }

  int pictureCount() const override { return 1; }
  const IplImage* picture(int) const override { return picture_; }
  std::string pictureName(int) const override { return "stitched"; }
  int pictureChannel(int) const override { return -1; }

  int frameInfo(int channel, VessaroFrameInfo* info) override {
    return vessaro_.GetFrameInfo(channel, info);
  }
  int pictureFrameInfo(int channel, VessaroFrameInfo* info) override {
    return vessaro_.GetPictureFrameInfo(channel, info);
  }
  int waitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs,
                    VessaroFrameInfo* info) override {
    return vessaro_.WaitFrameInfo(channel, afterFrameNumber, timeoutMs, info);
  }
  int channelStatus(int channel, VessaroChannelStatus* status) override {
    return vessaro_.GetChannelStatus(channel, status);
  }

  // What the library uses: the camera count as it limits it (the file's own
  // value beside it when they differ), the defaults when the file cannot be
  // read (the library has told that once already; GetCardParam does not
  // tell it again).
  std::string describeSettings(const std::filesystem::path&) const override {
    CardParam param;
    const bool read = GetCardParam(param) == 1;
    const int cameras = std::clamp(param.cameraCount, 0, kMaxChannels);
    const std::string turn = param.rotateDirection == 0   ? "not turned"
                             : param.rotateDirection == 1 ? "each turned a quarter clockwise"
                                                          : "each turned a quarter anticlockwise";
    return std::string(read ? "" : "the defaults, ") + std::to_string(cameras) + " camera(s)" +
           (cameras != param.cameraCount
                ? " (the file says " + std::to_string(param.cameraCount) + ")"
                : std::string()) +
           " of " + std::to_string(param.width) + " x " + std::to_string(param.height) +
           ", video format " + std::to_string(param.videoFormat) + ", seams 1-2 " +
           std::to_string(param.mergeWidth[1]) + ", 2-3 " + std::to_string(param.mergeWidth[2]) +
           ", 3-4 " + std::to_string(param.mergeWidth[3]) + ", " + turn;
  }

 private:
  Vessaro vessaro_;              ///< destroyed after the destructor released the picture
  IplImage* picture_ = nullptr;  ///< the last stitched picture; owned
};

std::unique_ptr<CaptureHost> Construct() { return std::make_unique<Generation1Host>(); }

}  // namespace

const GrabGeneration& ThisGeneration() {
  static const GrabGeneration kGeneration{
      1,
      "vessaro1-grab",
      "Captures with Vessaro generation 1 on the cards (simulated, or V4L2 devices with --sdk "
      "v4l2) and writes the stitched "
      "pictures as PNG files, or one picture with --snapshot.",
      "CardSetting.ini",
      "vessaro1-pictures",
      "MergeImage",
      &VessaroSetMessageHandler,
      &VessaroSetSettingsFolder,
      &Construct};
  return kGeneration;
}

}  // namespace vessaro::grab
