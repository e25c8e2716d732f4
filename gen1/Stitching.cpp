// The picture calls of the generation-1 capture object: the stitched picture
// (unturned or turned a quarter turn) and one header per camera over its
// frame buffer.
//
// Thread: the host's, while the snap thread may be converting a new frame.
// Every read of a frame buffer for a stitched picture happens under that
// channel's lock, one lock at a time, so a picture never mixes two frames of
// a camera.
#include <cassert>
#include <cstring>

#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include "Picture.h"
#include "VessaroImpl.h"
#include "VideoFormat.h"

namespace vessaro {
namespace {

/// Empties the slots RotateImage filled when it leaves early (an exception).
class SlotRelease {
 public:
  SlotRelease(IplImage** headers, IplImage** images, int count)
      : headers_(headers), images_(images), count_(count) {}
  ~SlotRelease() {
    for (int p = 0; p < count_; ++p) {
      if (headers_[p]) cvReleaseImageHeader(&headers_[p]);
      if (images_[p]) cvReleaseImage(&images_[p]);
    }
  }
  SlotRelease(const SlotRelease&) = delete;
  SlotRelease& operator=(const SlotRelease&) = delete;

 private:
  IplImage** headers_;
  IplImage** images_;
  int count_;
};

IplImage* Store(IplImage** image, IplImage* picture) {
  if (image) *image = picture;
  return picture;
}

uint8_t* Pixels(IplImage* image) { return reinterpret_cast<uint8_t*>(image->imageData); }

/// Copies a run of `length` bytes in each of `rows` rows.
void CopyRuns(const uint8_t* source, int sourceStep, uint8_t* destination, int destinationStep,
              int length, int rows) {
  for (int i = 0; i < rows; ++i) {
    std::memcpy(destination + static_cast<size_t>(i) * destinationStep,
                source + static_cast<size_t>(i) * sourceStep, static_cast<size_t>(length));
  }
}

/// Zeroes, in every row, the columns (padding included) no present camera covers.
void ZeroUncovered(const StitchLayout& layout, unsigned present, IplImage* picture) {
  std::array<ColumnSpan, kMaxStitchedCameras + 1> spans;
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

int VessaroImpl::VideoFormatToRgb(int videoFormat) { return vessaro::VideoFormatToRgb(videoFormat); }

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

unsigned VessaroImpl::CollectFrames(const StitchLayout& layout,
                                    std::array<FrameView, CardChannels::kMaxChannels>& frames) const {
  unsigned present = 0;
  for (int p = 0; p < layout.cameraCount; ++p) {
    frames[p] = Frame(p);
    if (frames[p].pixels && layout.runs[p].length > 0) present |= 1u << p;
  }
  return present;
}

const uint8_t* VessaroImpl::GreyOf(int camera, const FrameView& frame) {
  cv::Mat& grey = greyScratch_[camera];
  grey.create(cardParam.height, cardParam.width, CV_8UC1);  // no-op while the size stays
  const cv::Mat bgr(cardParam.height, cardParam.width, CV_8UC3, const_cast<uint8_t*>(frame.pixels));
  std::unique_lock<std::mutex> lock = channels.LockFrameForPicture(camera);  // frame info too
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  return grey.data;
}

IplImage* VessaroImpl::MergeImage(IplImage** image) {
  Store(image, nullptr);  // stays null should the picture fail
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

  const int width = layout.cameraWidth;
  for (int p = 0; p < cameras; ++p) {
    if ((present & (1u << p)) == 0) continue;
    const StitchRun& run = layout.runs[p];
    uint8_t* destination = Pixels(picture.get()) + run.destBegin;
    if (frames[p].channels == 1) {
      std::unique_lock<std::mutex> lock = channels.LockFrameForPicture(p);  // frame info too
      CopyRuns(frames[p].pixels + run.sourceBegin, width, destination, picture->widthStep,
               run.length, layout.height);
    } else {
      const uint8_t* grey = GreyOf(p, frames[p]);
      CopyRuns(grey + run.sourceBegin, width, destination, picture->widthStep, run.length,
               layout.height);
    }
  }
  return Store(image, picture.release());
}

IplImage* VessaroImpl::RotateImage(int direction, IplImage** image) {
  const int cameras = channels.channelCount();
  const StitchLayout layout = PlanStitch(cardParam, cameras, CardChannels::kMaxFrameSide);
  if (!layout.hasPicture()) return Store(image, nullptr);
  // InitCard makes the slot arrays only when turning was on at the time, for
  // the cameras then in use.
  if (!sourceHeaders || slotCount_ < cameras) MakeSlotArrays(cameras);
  SlotRelease release(sourceHeaders.get(), rotatedImages.get(), cameras);

  const int width = layout.cameraWidth;
  const int height = layout.cameraHeight;
  // Destination (x, y) takes the source at (y + 0.5, H - 0.5 - x) for s = 1, a
  // quarter turn clockwise, and at (W - 0.5 - y, x + 0.5) for s = -1.
  const float s = direction == 1 ? 1.0f : -1.0f;
  float turn[6] = {0.0f, s, width * 0.5f, -s, 0.0f, height * 0.5f};
  CvMat matrix = cvMat(2, 3, CV_32FC1, turn);

  ImagePtr picture = NewStitchedPicture(layout);
  std::array<FrameView, CardChannels::kMaxChannels> frames;
  const unsigned present = CollectFrames(layout, frames);
  ZeroUncovered(layout, present, picture.get());

  // In camera order, so that where turned pictures overlap the later camera wins.
  for (int p = 0; p < cameras; ++p) {
    if ((present & (1u << p)) == 0) continue;
    const StitchRun& run = layout.runs[p];
    std::unique_lock<std::mutex> lock;
    const uint8_t* pixels = frames[p].pixels;
    if (frames[p].channels == 1) {
      lock = channels.LockFrameForPicture(p);  // frame info too
    } else {
      pixels = GreyOf(p, frames[p]);
    }
    sourceHeaders[p] = cvCreateImageHeader(cvSize(width, height), IPL_DEPTH_8U, 1);
    cvSetData(sourceHeaders[p], const_cast<uint8_t*>(pixels), width);
    if (run.whole) {
      // The sampler writes the turned camera straight into its columns.
      cvSetImageROI(picture.get(), cvRect(run.destBegin, 0, height, width));
      cvGetQuadrangleSubPix(sourceHeaders[p], picture.get(), &matrix);
      cvResetImageROI(picture.get());
    } else {
      // Partly outside the stitched picture: turn it whole, keep what fits.
      rotatedImages[p] = NewImage(cvSize(height, width), 1).release();
      cvGetQuadrangleSubPix(sourceHeaders[p], rotatedImages[p], &matrix);
      CopyRuns(Pixels(rotatedImages[p]) + run.sourceBegin, rotatedImages[p]->widthStep,
               Pixels(picture.get()) + run.destBegin, picture->widthStep, run.length,
               layout.height);
      cvReleaseImage(&rotatedImages[p]);
    }
    cvReleaseImageHeader(&sourceHeaders[p]);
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
    IplImage* header =
        cvCreateImageHeader(cvSize(cardParam.width, cardParam.height), IPL_DEPTH_8U, frame.channels);
    cvSetData(header, const_cast<uint8_t*>(frame.pixels), cardParam.width * frame.channels);
    images[p] = header;
  }
}

}  // namespace vessaro
