// SPDX-License-Identifier: LGPL-2.1-or-later
#include "PictureTurn.h"

#include <opencv2/imgproc/imgproc_c.h>

#include "TurnJob.h"

namespace vessaro {

// The matrix maps each output pixel, taken from the output's centre, to a source point around the
// source centre. kClockwise gives rows (0, 1, w/2) and (-1, 0, h/2); kHalf gives (-1, 0, w/2) and
// (0, -1, h/2).
void TurnMatrix(Turn turn, int width, int height, float matrix[6]) {
  const float a = turn == Turn::kHalf ? -1.0f : 0.0f;
  const float b = turn == Turn::kClockwise ? 1.0f : turn == Turn::kAnticlockwise ? -1.0f : 0.0f;
  matrix[0] = a;
  matrix[1] = b;
  matrix[2] = width * 0.5f;
  matrix[3] = -b;
  matrix[4] = a;
  matrix[5] = height * 0.5f;
}

CvSize TurnedSize(Turn turn, int width, int height) {
  // Only kHalf keeps the shape: 640x480 turned clockwise becomes 480x640.
  return turn == Turn::kHalf ? cvSize(width, height) : cvSize(height, width);
}

void TurnWindow(const PixelView& source, Turn turn, CvRect window, uint8_t* destination,
                size_t destinationStep, TurnScratch& scratch) {
  // One- and three-channel pictures take the TurnSimd path; any other channel count is sampled
  // through OpenCV.
  if (source.channels == 1 || source.channels == 3) {
    TurnSimd(TurnJob{source, turn, window, destination, destinationStep}, scratch.strip);
  } else {
    SampleTurnWindow(source, turn, window, destination, destinationStep, scratch);
  }
}

void SampleTurnWindow(const PixelView& source, Turn turn, CvRect window, uint8_t* destination,
                      size_t destinationStep, TurnScratch& scratch) {
  const int type = CV_8UC(source.channels);
  const cv::Mat from(source.height, source.width, type, const_cast<uint8_t*>(source.data),
                     source.step);
  const CvSize size = TurnedSize(turn, source.width, source.height);
  // The whole source is turned into the reused scratch image (create reallocates only on a new
  // size or type), and only the window is copied out.
  scratch.sampled.create(size.height, size.width, type);
  float values[6];
  TurnMatrix(turn, source.width, source.height, values);
  CvMat matrix = cvMat(2, 3, CV_32FC1, values);
  IplImage fromImage = cvIplImage(from);
  IplImage turnedImage = cvIplImage(scratch.sampled);
  cvGetQuadrangleSubPix(&fromImage, &turnedImage, &matrix);
  // Wraps the caller's buffer with its own step, so copyTo writes straight into `destination`.
  cv::Mat to(window.height, window.width, type, destination, destinationStep);
  scratch.sampled(cv::Rect(window.x, window.y, window.width, window.height)).copyTo(to);
}

}  // namespace vessaro
