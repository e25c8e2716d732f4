// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzz target: arbitrary bytes as "CardConfig.xml" beside the program. The
// file goes through LoadCardConfig on a reader of its own (whose promises are
// checked: at most four channels, one record each, every turn 0 to 3) and
// through a CVessaro on four
// simulated cards in the host order: construct, InitCard, Capture, one frame
// from every card, GetCaptureImage, UpdateSetting, another frame and picture
// call, Capture, destroy. Every picture is read whole and released.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <vessaro/CGSim.h>
#include <vessaro/CVessaro.h>

#include "CardConfig.h"
#include "FuzzSupport.h"

namespace vessaro {
namespace {

void DeliverOneFrameEach() {
  for (int card = 1; card <= 4; ++card) CGSimDeliverFrames(card, 1);
}

void CheckLoaded(const CardConfig& config) {
  if (config.channelCount < 0 || config.channelCount > 4)
    fuzz::Broken("channelCount outside 0 to 4");
  if (config.channelSettings.size() != static_cast<size_t>(config.channelCount))
    fuzz::Broken("channelSettings does not hold channelCount records");
  for (const ChannelSetting& setting : config.channelSettings)
    if (setting.rotate < ROTATE_CW90 || setting.rotate > ROTATE_NONE)
      fuzz::Broken("rotate outside 0 to 3");
}

/// What GetCaptureImage promises of picture `index`: unsigned 8-bit, grey for
/// the 8-bit formats and B, G, R for the others, the channel's size turned
/// (sides swapped by a quarter turn) and then cut, never grown.
void CheckPicture(const IplImage& picture, const CardConfig& config, size_t index) {
  if (index >= config.channelSettings.size()) fuzz::Broken("a picture for a channel not in use");
  const ChannelSetting& setting = config.channelSettings[index];
  const bool grey = config.videoFormat == 5 || config.videoFormat == 6;
  if (picture.depth != IPL_DEPTH_8U || picture.nChannels != (grey ? 1 : 3))
    fuzz::Broken("picture of the wrong depth or channel count");
  const bool quarter = setting.rotate == ROTATE_CW90 || setting.rotate == ROTATE_CCW90;
  const int width = quarter ? setting.height : setting.width;
  const int height = quarter ? setting.width : setting.height;
  if (picture.width < 1 || picture.height < 1 || picture.width > width || picture.height > height)
    fuzz::Broken("picture larger than the channel's turned size");
  if (picture.roi != nullptr) fuzz::Broken("picture handed out with a region of interest");
}

void TakePictures(CVessaro& object, std::vector<IplImage*>& pictures) {
  object.GetCaptureImage(&pictures);
  const CardConfig& config = TheCardConfig();
  if (pictures.size() > static_cast<size_t>(config.channelCount))
    fuzz::Broken("more pictures than channels");
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i] == nullptr) fuzz::Broken("null picture in the vector");
    CheckPicture(*pictures[i], config, i);
    fuzz::ReadPixels(pictures[i]);
  }
}

}  // namespace
}  // namespace vessaro

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vessaro;
  fuzz::SetUpOnce();
  fuzz::WriteHostFile(kCardConfigFileName, data, size);
  fuzz::ResetCards();

  CNodaris reader;
  if (reader.OpenFile(CardConfigFilePath().c_str())) {
    std::vector<std::string> notices;
    CheckLoaded(LoadCardConfig(reader, CardConfig{}, notices));
  }
  const CardConfig& config = TheCardConfig();
  std::vector<IplImage*> pictures;
  {
    CVessaro object;
    object.InitCard();
    object.Capture();
    DeliverOneFrameEach();
    TakePictures(object, pictures);
    object.UpdateSetting();
    CheckLoaded(config);
    DeliverOneFrameEach();
    TakePictures(object, pictures);
    object.Capture();
  }
  for (IplImage*& picture : pictures) cvReleaseImage(&picture);
  fuzz::ResetCards();
  return 0;
}
