// SPDX-License-Identifier: LGPL-2.1-or-later
// The OpenCV route: a host that reads channel 0 through cv::VideoCapture with
// GStreamer as its back end, as cv::Mat frames, with no IplImage in sight.
//   vessaro-opencv-videocapture FRAMES
// Settings come from VESSARO_SETTINGS_DIR. Exits 0 when FRAMES frames of the
// channel's size came.
#include <cstdlib>
#include <iostream>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 10;
  cv::VideoCapture capture(
      "vessaro2src channel=0 ! videoconvert ! video/x-raw,format=BGR ! "
      "appsink max-buffers=2 drop=true",
      cv::CAP_GSTREAMER);
  if (!capture.isOpened()) {
    std::cerr << "VideoCapture could not open the pipeline (is OpenCV built with GStreamer, and "
                 "vessaro2src on GST_PLUGIN_PATH?)\n";
    return 1;
  }
  cv::Mat frame;
  for (int i = 0; i < frames; ++i) {
    if (!capture.read(frame) || frame.empty()) {
      std::cerr << "frame " << i << " did not come\n";
      return 1;
    }
  }
  std::cout << frames << " frames of " << frame.cols << " x " << frame.rows << ", "
            << frame.channels() << " channels\n";
  return frame.cols > 0 && frame.rows > 0 && frame.channels() == 3 ? 0 : 1;
}
