#include "FrameConverter.h"

#include <libv4lconvert.h>

#include <algorithm>
#include <cstring>

#include <vessaro/CGVideo.h>
#include <opencv2/imgproc.hpp>

#include "FrameEncode.h"
#include "FrameFormat.h"

namespace vessaro::cgv4l2 {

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
  direct_ = pix.pixelformat == NativePixelFormat(cardFormat) && wholeFrame &&
            static_cast<int>(pix.width) == width && static_cast<int>(pix.height) == height;
  v4l2_pix_format& bgr = bgrFormat_.fmt.pix;
  bgr.pixelformat = V4L2_PIX_FMT_BGR24;
  bgr.bytesperline = pix.width * 3;
  bgr.sizeimage = pix.width * pix.height * 3;
  if (!direct_) bgr_.create(static_cast<int>(pix.height), static_cast<int>(pix.width), CV_8UC3);
}

bool FrameConverter::Convert(const uint8_t* source, size_t bytesUsed, uint8_t* dest,
                             std::string& why) {
  const v4l2_pix_format& pix = device_.fmt.pix;
  const size_t rowBytes = static_cast<size_t>(width_) * cgframe::BytesPerPixel(cardFormat_);
  const size_t frameBytes = rowBytes * static_cast<size_t>(height_);
  const size_t stride = pix.bytesperline ? pix.bytesperline : rowBytes;
  if (direct_) {
    if (bytesUsed < stride * (height_ - 1) + rowBytes) {
      why = "a short buffer of " + std::to_string(bytesUsed) + " bytes";
      std::memset(dest, 0, frameBytes);
      return false;
    }
    for (int y = 0; y < height_; ++y)
      std::memcpy(dest + y * rowBytes, source + y * stride, rowBytes);
    return true;
  }
  cv::Mat bgr;
  if (pix.pixelformat == V4L2_PIX_FMT_BGR24) {
    if (bytesUsed < stride * (pix.height - 1) + pix.width * 3) {
      why = "a short buffer of " + std::to_string(bytesUsed) + " bytes";
      std::memset(dest, 0, frameBytes);
      return false;
    }
    bgr = cv::Mat(static_cast<int>(pix.height), static_cast<int>(pix.width), CV_8UC3,
                  const_cast<uint8_t*>(source), stride);
  } else {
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
  cv::Mat part = bgr(cv::Rect(crop_.x, crop_.y, crop_.width, crop_.height));
  if (part.cols != width_ || part.rows != height_) {
    const bool shrinking = width_ < part.cols && height_ < part.rows;
    cv::resize(part, scaled_, cv::Size(width_, height_), 0, 0,
               shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    part = scaled_;
  }
  cgframe::EncodeFrame(part, cardFormat_, dest);
  return true;
}

}  // namespace vessaro::cgv4l2
