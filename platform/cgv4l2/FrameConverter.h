// SPDX-License-Identifier: LGPL-2.1-or-later
// Turns one buffer of a device into one frame of a card: the card's format
// and exact output size, laid out as <vessaro/CGVideo.h> documents, the same
// bytes the simulator would store.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "Mapping.h"

struct v4lconvert_data;

namespace vessaro::cgv4l2 {

/// The device pixel format whose bytes are the card format's layout
/// already (YUYV, BGR24, RGB565), or 0 when there is none.
uint32_t NativePixelFormat(int cardFormat);

/// Used by one snap thread at a time; owns its scratch pictures. The common
/// device formats (YUYV, UYVY, YVYU, RGB24, RGB565, GREY, YUV420, YVU420,
/// NV12, NV21) become BGR through OpenCV, the others through libv4lconvert.
class FrameConverter {
 public:
  /// `device` is the format the device delivers (after S_FMT); `converter`
  /// (borrowed, may be null when the device delivers BGR24 or a native
  /// layout) turns other formats into BGR24. `crop` is the part of each
  /// device frame to keep, in its pixels (the whole frame when the device
  /// cropped itself). Frames are `width` x `height` in `cardFormat`.
  FrameConverter(v4lconvert_data* converter, const v4l2_format& device, int cardFormat, int width,
                 int height, const Rect& crop);

  /// True when frames are copied row by row, with no conversion at all.
  bool direct() const { return direct_; }

  /// Writes one frame of `bytesUsed` device bytes at `source` into `dest`
  /// (FrameBytes(width, height, cardFormat) bytes). False, with the reason
  /// in `why`, when the buffer cannot be converted; `dest` is then zeroed.
  bool Convert(const uint8_t* source, size_t bytesUsed, uint8_t* dest, std::string& why);

 private:
  /// The device frame into `bgr` (bgr_, or the slot itself) with
  /// cv::cvtColor; false (with `why`) for a short buffer.
  bool ConvertWithOpenCv(const uint8_t* source, size_t bytesUsed, cv::Mat& bgr, std::string& why);

  v4lconvert_data* converter_;
  v4l2_format device_;
  v4l2_format bgrFormat_;  // BGR24 at the device's size, for libv4lconvert
  int cardFormat_;
  int width_;
  int height_;
  Rect crop_;
  bool direct_ = false;
  int openCvCode_ = -1;  // the cv::cvtColor code to BGR, -1: libv4lconvert
  int openCvType_ = 0;
  bool openCvPlanar_ = false;
  bool intoDest_ = false;  // OpenCV writes the card's frame itself (BGR, whole, same size)
  cv::Mat bgr_;            // the device frame as BGR
  cv::Mat scaled_;         // the crop at the card's size
};

}  // namespace vessaro::cgv4l2
