// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FrameConverter.h"

#include <libv4lconvert.h>

#include <algorithm>
#include <cstring>

#include <vessaro/CGVideo.h>
#include <opencv2/imgproc.hpp>

#include "FrameEncode.h"
#include "FrameFormat.h"

namespace vessaro::cgv4l2 {

// Only these three card formats have a byte-identical device layout. Every other card format,
// VIDEO_FORMAT_ALL8 among them, gives 0 and so never takes the direct path.
uint32_t NativePixelFormat(int cardFormat) {
  switch (cardFormat) {
    case VIDEO_FORMAT_YUV422:
      return V4L2_PIX_FMT_YUYV;
    case VIDEO_FORMAT_RGB888:
      return V4L2_PIX_FMT_BGR24;
    case VIDEO_FORMAT_RGB565:
      return V4L2_PIX_FMT_RGB565;
    default:
      return 0;
  }
}

namespace {

// How OpenCV turns a device format into BGR, for the common formats, where
// it is several times faster than libv4lconvert; -1 for the others, which
// libv4lconvert converts. `planar` formats are 4:2:0 blocks of 1.5 x height
// rows of width bytes.
struct OpenCvPath {
  int code = -1;
  int type = 0;  // of the source picture (packed formats)
  bool planar = false;
};

// RGB24 stores R, G, B in memory and so needs a swap. BGR24 is absent because Convert wraps it as
// it is.
OpenCvPath OpenCvPathOf(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV:
      return {cv::COLOR_YUV2BGR_YUYV, CV_8UC2, false};
    case V4L2_PIX_FMT_UYVY:
      return {cv::COLOR_YUV2BGR_UYVY, CV_8UC2, false};
    case V4L2_PIX_FMT_YVYU:
      return {cv::COLOR_YUV2BGR_YVYU, CV_8UC2, false};
    case V4L2_PIX_FMT_RGB24:
      return {cv::COLOR_RGB2BGR, CV_8UC3, false};
    case V4L2_PIX_FMT_RGB565:
      return {cv::COLOR_BGR5652BGR, CV_8UC2, false};
    case V4L2_PIX_FMT_GREY:
      return {cv::COLOR_GRAY2BGR, CV_8UC1, false};
    case V4L2_PIX_FMT_YUV420:
      return {cv::COLOR_YUV2BGR_I420, CV_8UC1, true};
    case V4L2_PIX_FMT_YVU420:
      return {cv::COLOR_YUV2BGR_YV12, CV_8UC1, true};
    case V4L2_PIX_FMT_NV12:
      return {cv::COLOR_YUV2BGR_NV12, CV_8UC1, true};
    case V4L2_PIX_FMT_NV21:
      return {cv::COLOR_YUV2BGR_NV21, CV_8UC1, true};
    default:
      return {};
  }
}

}  // namespace

FrameConverter::FrameConverter(v4lconvert_data* converter, const v4l2_format& device,
                               int cardFormat, int width, int height, const Rect& crop)
    : converter_(converter),
      device_(device),
      bgrFormat_(device),
      cardFormat_(cardFormat),
      width_(width),
      height_(height),
      crop_(crop) {
  const v4l2_pix_format& pix = device_.fmt.pix;
  const bool wholeFrame = crop_.x == 0 && crop_.y == 0 &&
                          crop_.width == static_cast<int>(pix.width) &&
                          crop_.height == static_cast<int>(pix.height);
  // Direct only when the device bytes already are the card format, the crop is the whole frame and
  // no scaling is needed. Example: YUYV 768x576, crop 0,0,768,576, for a YUV422 card of 768x576.
  direct_ = pix.pixelformat == NativePixelFormat(cardFormat) && wholeFrame &&
            static_cast<int>(pix.width) == width && static_cast<int>(pix.height) == height;
  v4l2_pix_format& bgr = bgrFormat_.fmt.pix;
  bgr.pixelformat = V4L2_PIX_FMT_BGR24;
  // bgrFormat_ starts as a copy of the device format, so width, height and field stay the
  // device's. BGR24 rows are packed at 3 bytes a pixel, so 768 pixels wide gives 2304 bytes a row.
  bgr.bytesperline = pix.width * 3;
  bgr.sizeimage = pix.width * pix.height * 3;
  // Allocated once here at the device size, so the OpenCV and libv4lconvert paths do not allocate
  // for every frame.
  if (!direct_) bgr_.create(static_cast<int>(pix.height), static_cast<int>(pix.width), CV_8UC3);
  // OpenCV's conversions need even sizes for subsampled chroma, and planar
  // frames without padding; other frames go to libv4lconvert.
  const OpenCvPath path = OpenCvPathOf(pix.pixelformat);
  const bool even = pix.width % 2 == 0 && pix.height % 2 == 0;
  // Planar frames are read as one block of 1.5 x height rows of width bytes, which holds only for
  // unpadded rows. Example: NV12 640x480 with bytesperline 640 qualifies; with 672 it goes to
  // libv4lconvert.
  if (path.code >= 0 && even && (!path.planar || pix.bytesperline == pix.width)) {
    openCvCode_ = path.code;
    openCvType_ = path.type;
    openCvPlanar_ = path.planar;
    // B, G, R at the card's size: converted straight into the slot.
    intoDest_ = cardFormat == VIDEO_FORMAT_RGB888 && wholeFrame &&
                static_cast<int>(pix.width) == width && static_cast<int>(pix.height) == height;
  }
}

bool FrameConverter::ConvertWithOpenCv(const uint8_t* source, size_t bytesUsed, cv::Mat& bgr,
                                       std::string& why) {
  const v4l2_pix_format& pix = device_.fmt.pix;
  const int width = static_cast<int>(pix.width), height = static_cast<int>(pix.height);
  cv::Mat picture;
  size_t needed;
  if (openCvPlanar_) {
    // Example: I420 at 640x480 needs 640*480*3/2 = 460800 bytes.
    needed = static_cast<size_t>(width) * height * 3 / 2;
    // cvtColor only reads its source, so the const_cast leaves the device buffer unwritten.
    picture = cv::Mat(height * 3 / 2, width, CV_8UC1, const_cast<uint8_t*>(source));
  } else {
    const size_t rowBytes = static_cast<size_t>(width) * CV_ELEM_SIZE(openCvType_);
    const size_t stride = pix.bytesperline ? pix.bytesperline : rowBytes;
    // The last row needs only its own bytes, not a full stride. Example: YUYV 720 wide, stride
    // 1536, 576 rows needs 1536*575 + 1440 = 884640 bytes.
    needed = stride * (height - 1) + rowBytes;
    picture = cv::Mat(height, width, openCvType_, const_cast<uint8_t*>(source), stride);
  }
  if (bytesUsed < needed) {
    why = "a short buffer of " + std::to_string(bytesUsed) + " bytes";
    return false;
  }
  // cvtColor reuses the target's memory when its size and type already fit, so writing into the
  // slot header or bgr_ allocates nothing.
  cv::cvtColor(picture, bgr, openCvCode_);
  return true;
}

bool FrameConverter::Convert(const uint8_t* source, size_t bytesUsed, uint8_t* dest,
                             std::string& why) {
  const v4l2_pix_format& pix = device_.fmt.pix;
  // Card rows are always packed. The device stride is its bytesperline, or a packed row when the
  // driver reports 0.
  const size_t rowBytes = static_cast<size_t>(width_) * cgframe::BytesPerPixel(cardFormat_);
  const size_t frameBytes = rowBytes * static_cast<size_t>(height_);
  const size_t stride = pix.bytesperline ? pix.bytesperline : rowBytes;
  if (direct_) {
    // The last row is checked only for its own bytes, as in ConvertWithOpenCv; a short buffer
    // still zeroes the whole card frame.
    if (bytesUsed < stride * (height_ - 1) + rowBytes) {
      why = "a short buffer of " + std::to_string(bytesUsed) + " bytes";
      std::memset(dest, 0, frameBytes);
      return false;
    }
    // Packed device rows are copied in one go. Padded rows are copied one by one, leaving the
    // padding behind.
    if (stride == rowBytes)
      std::memcpy(dest, source, frameBytes);
    else
      for (int y = 0; y < height_; ++y)
        std::memcpy(dest + y * rowBytes, source + y * stride, rowBytes);
    return true;
  }
  cv::Mat bgr;
  // BGR24 from the device is wrapped without a copy, so the crop and encode below read the device
  // buffer itself.
  if (pix.pixelformat == V4L2_PIX_FMT_BGR24) {
    if (bytesUsed < stride * (pix.height - 1) + pix.width * 3) {
      why = "a short buffer of " + std::to_string(bytesUsed) + " bytes";
      std::memset(dest, 0, frameBytes);
      return false;
    }
    bgr = cv::Mat(static_cast<int>(pix.height), static_cast<int>(pix.width), CV_8UC3,
                  const_cast<uint8_t*>(source), stride);
  } else if (openCvCode_ >= 0) {
    // The bgr_ header shares its data, so cvtColor fills bgr_ itself. The slot header writes the
    // card frame directly.
    cv::Mat target = intoDest_ ? cv::Mat(height_, width_, CV_8UC3, dest) : bgr_;
    if (!ConvertWithOpenCv(source, bytesUsed, target, why)) {
      std::memset(dest, 0, frameBytes);
      return false;
    }
    // dest already holds the finished frame, since intoDest_ means no crop, no scaling and BGR
    // output.
    if (intoDest_) return true;
    bgr = bgr_;
  } else {
    // A null converter on this path means the format is neither native, BGR24 nor one OpenCV
    // handles, so the frame fails with "no converter".
    const int written =
        converter_ ? v4lconvert_convert(converter_, &device_, &bgrFormat_,
                                        const_cast<uint8_t*>(source), static_cast<int>(bytesUsed),
                                        bgr_.data, static_cast<int>(bgr_.total() * bgr_.elemSize()))
                   : -1;
    if (written < 0) {
      why = converter_ ? v4lconvert_get_error_message(converter_) : "no converter";
      std::memset(dest, 0, frameBytes);
      return false;
    }
    bgr = bgr_;
  }
  // The region shares data with bgr, so nothing is copied until resize or encode.
  cv::Mat part = bgr(cv::Rect(crop_.x, crop_.y, crop_.width, crop_.height));
  if (part.cols != width_ || part.rows != height_) {
    // INTER_AREA is used only when both sides shrink. Any enlargement, or a mix such as wider but
    // shorter, uses INTER_LINEAR. Example: 768x576 down to 384x288 shrinks.
    const bool shrinking = width_ < part.cols && height_ < part.rows;
    cv::resize(part, scaled_, cv::Size(width_, height_), 0, 0,
               shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    part = scaled_;
  }
  cgframe::EncodeFrame(part, cardFormat_, dest);
  return true;
}

}  // namespace vessaro::cgv4l2
