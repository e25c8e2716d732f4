// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzz target: arbitrary bytes as "CardSetting.ini" beside the program. The
// file goes through GetCardParam and through a Vessaro on four simulated cards
// in the host order: construct, InitCard, Capture, one frame from every card,
// MergeImage and GetSeparateImage, then the file's turn flipped (0 to 1,
// anything else to 0, the rest of the file kept), UpdateSetting, another frame
// and both picture calls, Capture, destroy. Every picture is read whole and
// released.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <vessaro/CGSim.h>
#include <vessaro/Vessaro.h>

#include "CardSettingEntries.h"
#include "CardSettingFile.h"
#include "FuzzSupport.h"
#include "Parvel.h"

namespace vessaro {
namespace {

void DeliverOneFrameEach() {
  for (int card = 1; card <= 4; ++card) CGSimDeliverFrames(card, 1);
}

/// What the picture calls promise: an 8-bit grey stitched picture with rows
/// padded to 4 bytes, H rows unturned or W rows turned; headers of W x H with
/// 1 or 3 channels for the cameras opened, nothing past them.
void TakePictures(Vessaro& vessaro, const CardParam& loaded) {
  IplImage* picture = nullptr;
  IplImage* returned = vessaro.MergeImage(&picture);
  if (returned != picture) fuzz::Broken("MergeImage returned another picture than it stored");
  if (picture) {
    if (picture->depth != IPL_DEPTH_8U || picture->nChannels != 1 || picture->widthStep % 4 != 0)
      fuzz::Broken("stitched picture not 8-bit grey with rows padded to 4 bytes");
    if (picture->height != (loaded.rotateDirection == 0 ? loaded.height : loaded.width))
      fuzz::Broken("stitched picture of the wrong height");
    fuzz::ReadPixels(picture);
    cvReleaseImage(&picture);
  }
  IplImage* headers[5] = {};
  vessaro.GetSeparateImage(headers);
  if (headers[4] != nullptr) fuzz::Broken("GetSeparateImage wrote past four cameras");
  for (int p = 0; p < 4; ++p) {
    IplImage*& header = headers[p];
    if (header == nullptr) continue;
    if (p >= loaded.cameraCount) fuzz::Broken("a header for a camera not opened");
    if (header->width != loaded.width || header->height != loaded.height ||
        (header->nChannels != 1 && header->nChannels != 3))
      fuzz::Broken("header not W x H with 1 or 3 channels");
    fuzz::ReadPixels(header);
    cvReleaseImageHeader(&header);
  }
}

const CardSettingEntry& RotateEntry() {
  for (const CardSettingEntry& entry : kCardSettingEntries)
    if (std::strcmp(entry.fieldName, "rotateDirection") == 0) return entry;
  fuzz::Broken("no rotateDirection entry");
}

/// Writes the other turn into the file, keeping everything else in it.
void FlipTurn(const CardParam& loaded) {
  const CardSettingEntry& entry = RotateEntry();
  CParvel file(kCardSettingFileName);
  file.WriteInt(entry.section, entry.key, loaded.rotateDirection == 0 ? 1 : 0);
}

}  // namespace
}  // namespace vessaro

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vessaro;
  fuzz::SetUpOnce();
  fuzz::WriteHostFile(kCardSettingFileName, data, size);
  fuzz::ResetCards();

  // What the object loads, read the same way (it starts from the defaults
  // too); the picture checks compare against it.
  CardParam param;
  GetCardParam(param);
  {
    Vessaro vessaro;
    vessaro.InitCard();
    vessaro.Capture();
    DeliverOneFrameEach();
    TakePictures(vessaro, param);
    FlipTurn(param);
    vessaro.UpdateSetting();
    GetCardParam(param);
    DeliverOneFrameEach();
    TakePictures(vessaro, param);
    vessaro.Capture();
  }
  fuzz::ResetCards();
  return 0;
}
