// The generation-2 adapter of the capture demo: CVessaro, one turned and
// cropped picture per channel and fetch (GetCaptureImage).
#include <string>
#include <vector>

#include <vessaro/CVessaro.h>

#include "CaptureHost.h"

namespace vessaro::grab {
namespace {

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

  int frameInfo(int channel, VessaroFrameInfo* info) override {
    return vessaro_.GetFrameInfo(channel, info);
  }
  int pictureFrameInfo(int channel, VessaroFrameInfo* info) override {
    return vessaro_.GetPictureFrameInfo(channel, info);
  }

  // The library keeps its settings to itself; the pictures show them.
  std::string describeSettings() const override { return {}; }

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
      "and cropped picture per channel as PNG files.",
      "CardConfig.xml",
      "vessaro2-pictures",
      "GetCaptureImage",
      &VessaroSetMessageHandler,
      &VessaroSetSettingsFolder,
      &Construct};
  return kGeneration;
}

}  // namespace vessaro::grab
