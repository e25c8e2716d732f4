#include "ImagePipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <opencv2/imgproc/imgproc_c.h>

#include "CardChannels.h"

namespace vessaro {
namespace {

int64_t Clamp64(int64_t value, int64_t low, int64_t high) { return std::min(std::max(value, low), high); }

}  // namespace

ImagePtr CreatePicture(const CardChannel& channel) {
  const int channelCount = channel.convertedChannels();
  if (channelCount == 0) return nullptr;
  return NewImage(cvSize(channel.width, channel.height), channelCount);
}

void CopyFrame(CardChannels& channels, int index, IplImage& picture) {
  const uint8_t* source = channels.channel(index).frameBuffer.get();
  char* destination = picture.imageData;
  const size_t rowBytes = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.nChannels);
  const size_t step = static_cast<size_t>(picture.widthStep);
  const size_t rows = static_cast<size_t>(picture.height);

  std::unique_lock<std::mutex> lock = channels.LockFrameForPicture(index);  // frame info too
  if (step == rowBytes) {
    std::memcpy(destination, source, rowBytes * rows);
  } else {
    for (size_t row = 0; row < rows; ++row) std::memcpy(destination + row * step, source + row * rowBytes, rowBytes);
  }
}

void RotateImage(ImagePtr& picture, tagRotateType rotate) {
  float a = 0;
  float b = 0;
  switch (rotate) {
    case ROTATE_CW90:
      a = 0, b = 1;
      break;
    case ROTATE_CCW90:
      a = 0, b = -1;
      break;
    case ROTATE_180:
      a = -1, b = 0;
      break;
    default:  // ROTATE_NONE, and values the loader should never have let through
      return;
  }
  const int width = picture->width;
  const int height = picture->height;
  // Half the width and height, not half of width - 1: the sample points fall
  // between source pixels, so every result pixel blends a 2 x 2 block.
  float matrix[6] = {a, b, width * 0.5f, -b, a, height * 0.5f};
  CvMat map = cvMat(2, 3, CV_32FC1, matrix);
  const CvSize size = rotate == ROTATE_180 ? cvSize(width, height) : cvSize(height, width);
  ImagePtr turned = NewImage(size, picture->nChannels);
  cvGetQuadrangleSubPix(picture.get(), turned.get(), &map);
  picture = std::move(turned);
}

CvRect CropRectangle(const ChannelSetting& setting, int width, int height) {
  const int64_t left = std::max<int64_t>(setting.cropLeft, 0);
  const int64_t right = std::max<int64_t>(setting.cropRight, 0);
  const int64_t top = std::max<int64_t>(setting.cropTop, 0);
  const int64_t bottom = std::max<int64_t>(setting.cropBottom, 0);
  const int64_t x = std::min<int64_t>(left, width);
  const int64_t y = std::min<int64_t>(top, height);
  const int64_t w = Clamp64(width - left - right, 0, width - x);
  const int64_t h = Clamp64(height - top - bottom, 0, height - y);
  return cvRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}

bool CropImage(ImagePtr& picture, CvRect rect) {
  const int64_t width = picture->width;
  const int64_t height = picture->height;
  const int64_t x0 = Clamp64(rect.x, 0, width);
  const int64_t y0 = Clamp64(rect.y, 0, height);
  const int64_t x1 = Clamp64(int64_t{rect.x} + rect.width, 0, width);
  const int64_t y1 = Clamp64(int64_t{rect.y} + rect.height, 0, height);
  if (x1 <= x0 || y1 <= y0) return false;
  const CvRect clipped = cvRect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                static_cast<int>(y1 - y0));
  // Only a rectangle narrower and also lower than the picture cuts anything.
  if (clipped.height >= height || clipped.width >= width) return true;

  ImagePtr cropped = NewImage(cvSize(clipped.width, clipped.height), picture->nChannels);
  cvSetImageROI(picture.get(), clipped);
  cvCopy(picture.get(), cropped.get());
  cvResetImageROI(picture.get());
  picture = std::move(cropped);
  return true;
}

}  // namespace vessaro
