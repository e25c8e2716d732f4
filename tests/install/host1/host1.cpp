// SPDX-License-Identifier: LGPL-2.1-or-later
// A generation-1 host on the simulated cards: the host order from
// construction to destruction, with one stitched picture on the way.
// Exits 0 when the picture is what the default settings describe (two
// cameras of 400 x 300 side by side without seams: 800 x 300, 8-bit grey)
// and holds the cameras' frames, and the library showed no message box.
#include <chrono>
#include <cstdio>
#include <thread>

#include <vessaro/CGSim.h>
#include <vessaro/Vessaro.h>

#include "HostSupport.h"

int main() {
  VessaroSetMessageHandler(showMessage);
  bool ok = true;
  {
    Vessaro vessaro;  // reads CardSetting.ini beside this program, creating it with the defaults
    vessaro.InitCard();
    if (vessaro.Capture() != CardCapturing) {  // snapping starts
      std::fprintf(stderr, "host1: Capture did not start snapping\n");
      ok = false;
    }
    // The simulated cards run at 25 frames per second. Once a card has
    // captured its second frame, the first one is in its channel's buffer.
    if (!waitForFrames(1, 2) || !waitForFrames(2, 2)) {
      std::fprintf(stderr, "host1: no frames from cards 1 and 2 within 5 s\n");
      ok = false;
    }

    IplImage* picture = nullptr;
    vessaro.MergeImage(&picture);  // a new picture; ours to release
    if (picture == nullptr) {
      std::fprintf(stderr, "host1: MergeImage gave no picture\n");
      ok = false;
    } else {
      std::printf("host1: stitched picture %d x %d, %d channel(s)\n", picture->width,
                  picture->height, picture->nChannels);
      if (picture->width != 800 || picture->height != 300 || picture->nChannels != 1 ||
          picture->depth != IPL_DEPTH_8U) {
        std::fprintf(stderr, "host1: expected an 8-bit grey picture of 800 x 300\n");
        ok = false;
      } else if (cvCountNonZero(picture) == 0) {  // the buffers start all zero
        std::fprintf(stderr, "host1: the picture holds no frame\n");
        ok = false;
      }
      cvReleaseImage(&picture);
    }

    if (vessaro.Capture() != CardStopped) {  // snapping stops
      std::fprintf(stderr, "host1: Capture did not stop snapping\n");
      ok = false;
    }
  }  // destruction closes the cards
  if (messageBoxes != 0) ok = false;
  std::printf("host1: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
