// SPDX-License-Identifier: LGPL-2.1-or-later
// The generation-2 adapter of the capture demo: CVessaro, one turned and
// cropped picture per channel and fetch (GetCaptureImage).
#include <string>
#include <vector>

#include <vessaro/CVessaro.h>

#include "CaptureHost.h"
#include "CardConfig.h"

namespace vessaro::grab {
namespace {

const char* TurnName(tagRotateType rotate) {
  switch (rotate) {
    case ROTATE_CW90:
      return "turned a quarter clockwise";
    case ROTATE_CCW90:
      return "turned a quarter anticlockwise";
    case ROTATE_180:
      return "turned a half";
    default:
      return "not turned";
  }
}

class Generation2Host final : public CaptureHost {
 public:
  ~Generation2Host() override { ReleasePictures(); }

  void InitCard() override { vessaro_.InitCard(); }
  int Capture() override { return vessaro_.Capture(); }
  void ReleasePictures() override {
    for (IplImage*& picture : pictures_) cvReleaseImage(&picture);
    pictures_.clear();
  }
  void FetchPictures() override { vessaro_.GetCaptureImage(&pictures_); }

  int pictureCount() const override { return static_cast<int>(pictures_.size()); }
  const IplImage* picture(int index) const override { return pictures_[index]; }
  // Channels are counted from 1 in everything the user reads, as in the
  // library's messages and vessaro-settings.
  std::string pictureName(int index) const override {
    return "channel" + std::to_string(index + 1);
  }
  int pictureChannel(int index) const override { return index; }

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

  // The library keeps its settings to itself, so the file it read is read
  // again with the library's own loader into a value of the tool's (the
  // loader alone: the library's settings state is not linked into the tool
  // twice). What the loader reports the library has told already.
  std::string describeSettings(const std::filesystem::path& settingsFile) const override {
    CNodaris reader;
    if (!reader.OpenFile(settingsFile.c_str()))
      return "nothing: the file cannot be read (see the library's message)";
    std::vector<std::string> notices;
    const CardConfig config = LoadCardConfig(reader, CardConfig{}, notices);
    std::string text = std::to_string(config.channelCount) + " channel(s), video format " +
                       std::to_string(config.videoFormat) + ", source " +
                       std::to_string(config.videoSource) + " index " +
                       std::to_string(config.sourceIndex);
    for (size_t i = 0; i < config.channelSettings.size(); ++i) {
      const ChannelSetting& c = config.channelSettings[i];
      text += "; channel " + std::to_string(i + 1) + " " + std::to_string(c.width) + " x " +
              std::to_string(c.height) + ", " + TurnName(c.rotate);
      if (c.cropLeft > 0 || c.cropRight > 0 || c.cropTop > 0 || c.cropBottom > 0) {
        text += ", cropped " + std::to_string(c.cropLeft) + " left " + std::to_string(c.cropRight) +
                " right " + std::to_string(c.cropTop) + " top " + std::to_string(c.cropBottom) +
                " bottom";
      }
    }
    return text;
  }

 private:
  CVessaro vessaro_;                 ///< destroyed after the destructor released the pictures
  std::vector<IplImage*> pictures_;  ///< the last fetch's pictures; owned
};

std::unique_ptr<CaptureHost> Construct() { return std::make_unique<Generation2Host>(); }

}  // namespace

const GrabGeneration& ThisGeneration() {
  static const GrabGeneration kGeneration{
      2,
      "vessaro2-grab",
      "Captures with Vessaro generation 2 on the cards (simulated, or V4L2 devices with --sdk "
      "v4l2) and writes one turned "
      "and cropped picture per channel as PNG files, or one of each with --snapshot.",
      "CardConfig.xml",
      "vessaro2-pictures",
      "GetCaptureImage",
      &VessaroSetMessageHandler,
      &VessaroSetSettingsFolder,
      &Construct};
  return kGeneration;
}

}  // namespace vessaro::grab
