// SPDX-License-Identifier: LGPL-2.1-or-later
// The picture calls of the generation-1 capture object: the stitched picture
// (unturned or turned a quarter turn) and one header per camera over its
// frame buffer.
//
// Thread: the host's, while the snap thread may be converting a new frame.
// Every read of a frame buffer for a stitched picture is a copy made in
// CopyUnderLock, under that channel's lock, one lock at a time, so a picture
// never mixes two frames of a camera and the snap callback never waits for
// more than a copy. Turning and colour conversion work on the copies.
#include <cassert>
#include <cstring>

#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/imgproc.hpp>

#include "Picture.h"
#include "PictureTurn.h"
#include "RowCopy.h"
#include "VessaroImpl.h"
#include "VideoFormat.h"

namespace vessaro {
namespace {

IplImage* Store(IplImage** image, IplImage* picture) {
  if (image) *image = picture;
  return picture;
}

uint8_t* Pixels(IplImage* image) { return reinterpret_cast<uint8_t*>(image->imageData); }

/// Zeroes, in every row, the columns (padding included) no present camera covers.
void ZeroUncovered(const StitchLayout& layout, unsigned present, IplImage* picture) {
  std::array<ColumnSpan, kMaxChannels + 1> spans;
  const int count = UncoveredSpans(layout, present, spans);
  uint8_t* pixels = Pixels(picture);
  for (int i = 0; i < layout.height; ++i) {
    uint8_t* row = pixels + static_cast<size_t>(i) * picture->widthStep;
    for (int s = 0; s < count; ++s)
      std::memset(row + spans[s].begin, 0, static_cast<size_t>(spans[s].end - spans[s].begin));
  }
}

/// A new 8-bit grey picture of the layout's size; OpenCV pads each row to 4
/// bytes, which is the row step a stitched picture has.
ImagePtr NewStitchedPicture(const StitchLayout& layout) {
  ImagePtr picture = NewImage(cvSize(layout.width, layout.height), 1);
  assert(picture->widthStep == layout.rowStep);
  return picture;
}

}  // namespace

int VessaroImpl::VideoFormatToRgb(int videoFormat) {
  return vessaro::VideoFormatToRgb(videoFormat);
}

int VessaroImpl::RgbToVideoFormat(int bitsPerPixel) {
  return vessaro::RgbToVideoFormat(bitsPerPixel);
}

VessaroImpl::FrameView VessaroImpl::Frame(int camera) const {
  FrameView view;
  const CardChannel& channel = channels.channel(camera);
  if (!channel.frameBuffer || channel.width != cardParam.width ||
      channel.height != cardParam.height) {
    return view;
  }
  const int pixelBytes = channel.convertedChannels();
  if (pixelBytes == 0) return view;
  view.pixels = channel.frameBuffer.get();
  view.channels = pixelBytes;
  return view;
}

unsigned VessaroImpl::CollectFrames(
    const StitchLayout& layout, std::array<FrameView, CardChannels::kMaxChannels>& frames) const {
  unsigned present = 0;
  for (int p = 0; p < layout.cameraCount; ++p) {
    frames[p] = Frame(p);
    if (frames[p].pixels && layout.runs[p].length > 0) present |= 1u << p;
  }
  return present;
}

const uint8_t* VessaroImpl::GreyOf(int camera, const FrameView& frame) {
  const int width = cardParam.width;
  const int height = cardParam.height;
  cv::Mat& bgr = bgrSnapshot_;
  bgr.create(height, width, CV_8UC3);  // no-op while the size stays
  CopyUnderLock(camera, [&] { std::memcpy(bgr.data, frame.pixels, bgr.total() * bgr.elemSize()); });
  cv::Mat& grey = greyScratch_[camera];
  grey.create(height, width, CV_8UC1);
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  return grey.data;
}

const uint8_t* VessaroImpl::GreySnapshot(int camera, const FrameView& frame) {
  if (frame.channels != 1) return GreyOf(camera, frame);
  const size_t bytes = static_cast<size_t>(cardParam.width) * static_cast<size_t>(cardParam.height);
  if (greySnapshot_.size() < bytes) greySnapshot_.resize(bytes);
  CopyUnderLock(camera, [&] { std::memcpy(greySnapshot_.data(), frame.pixels, bytes); });
  return greySnapshot_.data();
}

IplImage* VessaroImpl::MergeImage(IplImage** image) {
  Store(image, nullptr);           // stays null should the picture fail
  channels.ForgetPictureFrames();  // frame info: only cameras copied below have a frame
  if (cardParam.rotateDirection == 0) return NotRotateImage(image);
  return RotateImage(cardParam.rotateDirection, image);
}

IplImage* VessaroImpl::NotRotateImage(IplImage** image) {
  const int cameras = channels.channelCount();
  const StitchLayout layout = PlanStitch(cardParam, cameras, CardChannels::kMaxFrameSide);
  if (!layout.hasPicture()) return Store(image, nullptr);

  ImagePtr picture = NewStitchedPicture(layout);
  std::array<FrameView, CardChannels::kMaxChannels> frames;
  const unsigned present = CollectFrames(layout, frames);
  ZeroUncovered(layout, present, picture.get());

  const size_t width = static_cast<size_t>(layout.cameraWidth);
  const size_t step = static_cast<size_t>(picture->widthStep);
  const size_t rows = static_cast<size_t>(layout.height);
  for (int p = 0; p < cameras; ++p) {
    if ((present & (1u << p)) == 0) continue;
    const StitchRun& run = layout.runs[p];
    uint8_t* destination = Pixels(picture.get()) + run.destBegin;
    const size_t length = static_cast<size_t>(run.length);
    if (frames[p].channels == 1) {
      // The runs go straight from the frame into the picture: the copy is the stitching.
      CopyUnderLock(p, [&] {
        CopyRows(frames[p].pixels + run.sourceBegin, width, destination, step, length, rows);
      });
    } else {
      const uint8_t* grey = GreyOf(p, frames[p]);
      CopyRows(grey + run.sourceBegin, width, destination, step, length, rows);
    }
  }
  return Store(image, picture.release());
}

IplImage* VessaroImpl::RotateImage(int direction, IplImage** image) {
  const int cameras = channels.channelCount();
  const StitchLayout layout = PlanStitch(cardParam, cameras, CardChannels::kMaxFrameSide);
  if (!layout.hasPicture()) return Store(image, nullptr);

  const int width = layout.cameraWidth;
  const int height = layout.cameraHeight;
  // Destination (x, y) takes the source at (y + 0.5, H - 0.5 - x) for 1, a
  // quarter turn clockwise, and at (W - 0.5 - y, x + 0.5) otherwise: the
  // sampler's matrix (0, s, W/2; -s, 0, H/2), whose bytes TurnWindow gives.
  const Turn turn = direction == 1 ? Turn::kClockwise : Turn::kAnticlockwise;

  ImagePtr picture = NewStitchedPicture(layout);
  std::array<FrameView, CardChannels::kMaxChannels> frames;
  const unsigned present = CollectFrames(layout, frames);
  ZeroUncovered(layout, present, picture.get());

  // In camera order, so that where turned pictures overlap the later camera wins.
  for (int p = 0; p < cameras; ++p) {
    if ((present & (1u << p)) == 0) continue;
    const StitchRun& run = layout.runs[p];
    const PixelView camera{GreySnapshot(p, frames[p]), static_cast<size_t>(width), width, height,
                           1};
    // The run's columns of the turned camera, written straight into their
    // place in the stitched picture.
    TurnWindow(camera, turn, cvRect(run.sourceBegin, 0, run.length, layout.height),
               Pixels(picture.get()) + run.destBegin, static_cast<size_t>(picture->widthStep),
               turnScratch_);
  }
  return Store(image, picture.release());
}

void VessaroImpl::GetSeparateImage(IplImage** images) {
  if (!images) return;
  const int cameras = channels.channelCount();
  for (int p = 0; p < cameras; ++p) {
    const FrameView frame = Frame(p);
    if (!frame.pixels) {
      images[p] = nullptr;
      continue;
    }
    IplImage* header = cvCreateImageHeader(cvSize(cardParam.width, cardParam.height), IPL_DEPTH_8U,
                                           frame.channels);
    cvSetData(header, const_cast<uint8_t*>(frame.pixels), cardParam.width * frame.channels);
    images[p] = header;
  }
}

}  // namespace vessaro
