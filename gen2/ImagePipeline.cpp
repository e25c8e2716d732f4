// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ImagePipeline.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "CardChannels.h"
#include "RowCopy.h"

namespace vessaro {
namespace {

// Works in 64 bits so that sums such as rect.x + rect.width or width - left - right cannot
// overflow int. When low exceeds high, high wins.
int64_t Clamp64(int64_t value, int64_t low, int64_t high) {
  return std::min(std::max(value, low), high);
}

// Returns false without writing `*turn`, which is why MakeChannelPicture gives `turn` a value
// before calling.
bool TurnOf(tagRotateType rotate, Turn* turn) {
  switch (rotate) {
    case ROTATE_CW90:
      *turn = Turn::kClockwise;
      return true;
    case ROTATE_CCW90:
      *turn = Turn::kAnticlockwise;
      return true;
    case ROTATE_180:
      *turn = Turn::kHalf;
      return true;
    default:  // ROTATE_NONE, and values the loader should never have let through
      return false;
  }
}

uint8_t* Pixels(IplImage& picture) { return reinterpret_cast<uint8_t*>(picture.imageData); }

}  // namespace

void CopyFrame(CardChannels& channels, int index, CvRect window, uint8_t* destination,
               size_t destinationStep) {
  const CardChannel& channel = channels.channel(index);
  const size_t pixelBytes = static_cast<size_t>(channel.convertedChannels());
  const size_t frameStep = static_cast<size_t>(channel.width) * pixelBytes;
  // The frame's rows are packed, so the window's first pixel lies y rows and x pixels in. For a
  // 768-wide 3-channel frame and a window at (10, 20) that is 20 x 2304 + 10 x 3 = 46110 bytes.
  // All of this is worked out before the lock is taken.
  const uint8_t* source = channel.frameBuffer.get() + static_cast<size_t>(window.y) * frameStep +
                          static_cast<size_t>(window.x) * pixelBytes;
  const size_t rowBytes = static_cast<size_t>(window.width) * pixelBytes;
  const size_t rows = static_cast<size_t>(window.height);

  std::unique_lock<std::mutex> lock = channels.LockFrameForPicture(index);  // frame info too
  // The lock is released when CopyFrame returns, so it covers the row copy alone.
  CopyRows(source, frameStep, destination, destinationStep, rowBytes, rows);
}

CvRect CropRectangle(const ChannelSetting& setting, int width, int height) {
  const int64_t left = std::max<int64_t>(setting.cropLeft, 0);
  const int64_t right = std::max<int64_t>(setting.cropRight, 0);
  const int64_t top = std::max<int64_t>(setting.cropTop, 0);
  const int64_t bottom = std::max<int64_t>(setting.cropBottom, 0);
  // x and y are held inside the picture, and the width is then clamped to what is left to the
  // right of x. With a 576-wide picture, left 100 and right 600, x is 100 and 576 - 700 = -124
  // becomes 0. With left 700, x is 576 and the width can only be 0.
  const int64_t x = std::min<int64_t>(left, width);
  const int64_t y = std::min<int64_t>(top, height);
  const int64_t w = Clamp64(width - left - right, 0, width - x);
  const int64_t h = Clamp64(height - top - bottom, 0, height - y);
  return cvRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}

CvRect CropWindow(CvRect rect, int width, int height, bool* nothingLeft) {
  const int64_t x0 = Clamp64(rect.x, 0, width);
  const int64_t y0 = Clamp64(rect.y, 0, height);
  const int64_t x1 = Clamp64(int64_t{rect.x} + rect.width, 0, width);
  const int64_t y1 = Clamp64(int64_t{rect.y} + rect.height, 0, height);
  *nothingLeft = x1 <= x0 || y1 <= y0;
  // For rect (100, 0, 0, 768), x1 equals x0, so the whole picture goes out rather than an image
  // with no pixels.
  if (*nothingLeft) return cvRect(0, 0, width, height);
  return cvRect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                static_cast<int>(y1 - y0));
}

bool Reusable(const IplImage* picture, CvSize size, int channels) {
  if (picture == nullptr || picture->nSize != static_cast<int>(sizeof(IplImage))) return false;
  const int step =
      (size.width * channels + 3) & ~3;  // cvCreateImage's row step: 4-byte aligned rows
  // Every field must match exactly, so rows can be written `widthStep` apart from imageData. For
  // example, 10 pixels of 3 channels take 30 bytes, rounded up to a step of 32, so imageSize must
  // be 32 x height.
  return picture->depth == IPL_DEPTH_8U && picture->nChannels == channels &&
         picture->width == size.width && picture->height == size.height &&
         picture->widthStep == step && picture->dataOrder == IPL_DATA_ORDER_PIXEL &&
         picture->origin == IPL_ORIGIN_TL && picture->roi == nullptr &&
         picture->maskROI == nullptr && picture->imageDataOrigin != nullptr &&
         picture->imageData != nullptr && picture->imageSize == step * size.height;
}

ImagePtr MakeChannelPicture(CardChannels& channels, int index, const ChannelSetting& setting,
                            ImagePtr earlier, PipelineScratch& scratch, bool* nothingLeft) {
  *nothingLeft = false;
  const CardChannel& channel = channels.channel(index);
  const int pixelBytes = channel.convertedChannels();
  // 0 pixel bytes is taken as no frame buffer holding a converted frame, and no picture is made.
  if (pixelBytes == 0) return nullptr;
  const int width = channel.width;
  const int height = channel.height;
  Turn turn = Turn::kHalf;
  const bool turned = TurnOf(setting.rotate, &turn);
  const CvSize turnedSize = turned ? TurnedSize(turn, width, height) : cvSize(width, height);
  // The crop is worked out on the turned size, so a 768 x 576 frame turned a quarter is cropped as
  // 576 x 768.
  const CvRect window = CropWindow(CropRectangle(setting, turnedSize.width, turnedSize.height),
                                   turnedSize.width, turnedSize.height, nothingLeft);

  ImagePtr picture = std::move(earlier);
  if (!Reusable(picture.get(), cvSize(window.width, window.height), pixelBytes)) {
    picture.reset();  // before the new one is asked for, so that its memory can serve again
    picture = NewImage(cvSize(window.width, window.height), pixelBytes);
  }
  const size_t step = static_cast<size_t>(picture->widthStep);
  if (!turned) {
    // The crop is a window of the frame: one copy straight into the picture.
    CopyFrame(channels, index, window, Pixels(*picture), step);
    return picture;
  }
  // The turn reads every source pixel twice: it works on a snapshot, so that
  // the lock is held for a copy only.
  const size_t frameStep = static_cast<size_t>(width) * static_cast<size_t>(pixelBytes);
  const size_t frameBytes = frameStep * static_cast<size_t>(height);
  // The snapshot only grows, so once it has held the largest frame, a steady stream of calls asks
  // for no memory.
  if (scratch.snapshot.size() < frameBytes) scratch.snapshot.resize(frameBytes);
  // The whole frame is copied, not just the window, because the window is in turned coordinates
  // and does not name a part of the unturned frame.
  CopyFrame(channels, index, cvRect(0, 0, width, height), scratch.snapshot.data(), frameStep);
  const PixelView snapshot{scratch.snapshot.data(), frameStep, width, height, pixelBytes};
  // Only the window of the turned picture is written, straight into the picture handed out.
  TurnWindow(snapshot, turn, window, Pixels(*picture), step, scratch.turn);
  return picture;
}

}  // namespace vessaro
