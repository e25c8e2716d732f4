// SPDX-License-Identifier: LGPL-2.1-or-later
// A generation-2 host on the simulated cards: the road of one picture per
// channel, from construction to destruction. CardConfig.xml beside this
// program configures two channels: 400 x 300 not turned, and 320 x 240 turned
// a quarter clockwise and cropped to 220 x 280. Exits 0 when both pictures
// have those sizes and hold the cameras' frames, and the library showed no
// message box.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <vessaro/CGSim.h>
#include <vessaro/CVessaro.h>

#include "HostSupport.h"

int main() {
  VessaroSetMessageHandler(showMessage);
  bool ok = true;
  {
    CVessaro vessaro;  // reads CardConfig.xml beside this program: two channels
    vessaro.InitCard();
    if (vessaro.Capture() != CardCapturing) {  // snapping starts
      std::fprintf(stderr, "host2: Capture did not start snapping\n");
      ok = false;
    }
    // The simulated cards run at 25 frames per second. Once a card has
    // captured its second frame, the first one is in its channel's buffer.
    if (!waitForFrames(1, 2) || !waitForFrames(2, 2)) {
      std::fprintf(stderr, "host2: no frames from cards 1 and 2 within 5 s\n");
      ok = false;
    }

    std::vector<IplImage*> pictures;  // one new picture per channel; ours
    vessaro.GetCaptureImage(&pictures);
    vessaro.GetCaptureImage(&pictures);  // releases the earlier pictures first
    const int expected[2][2] = {{400, 300}, {220, 280}};
    if (pictures.size() != 2) {
      std::fprintf(stderr, "host2: expected 2 pictures, got %zu\n", pictures.size());
      ok = false;
    }
    for (size_t i = 0; i < pictures.size() && i < 2; ++i) {
      const IplImage* picture = pictures[i];
      if (picture == nullptr) {
        std::fprintf(stderr, "host2: picture %zu is missing\n", i);
        ok = false;
        continue;
      }
      std::printf("host2: channel %zu picture %d x %d, %d channel(s)\n", i, picture->width,
                  picture->height, picture->nChannels);
      if (picture->width != expected[i][0] || picture->height != expected[i][1] ||
          picture->nChannels != 1 || picture->depth != IPL_DEPTH_8U) {
        std::fprintf(stderr, "host2: expected an 8-bit grey picture of %d x %d\n", expected[i][0],
                     expected[i][1]);
        ok = false;
      } else if (cvCountNonZero(picture) == 0) {  // the buffers start all zero
        std::fprintf(stderr, "host2: picture %zu holds no frame\n", i);
        ok = false;
      }
    }
    for (IplImage*& picture : pictures) cvReleaseImage(&picture);

    if (vessaro.Capture() != CardStopped) {  // snapping stops
      std::fprintf(stderr, "host2: Capture did not stop snapping\n");
      ok = false;
    }
  }  // destruction closes the cards
  if (messageBoxes != 0) ok = false;
  std::printf("host2: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
