// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FrameRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ColorAdjust.h"
#include "FrameEncode.h"
#include "TestPattern.h"

namespace vessaro::cgsim {
namespace {

// Area averaging when shrinking keeps the ramps and text clean; bilinear
// when enlarging.
int Interpolation(const cv::Size& from, const cv::Size& to) {
  // INTER_AREA only when neither side grows; 768 x 576 to 384 x 288 shrinks, but 768 x 576 to 800
  // x 288 is bilinear because the width grows.
  return (to.width <= from.width && to.height <= from.height) ? cv::INTER_AREA : cv::INTER_LINEAR;
}

void ScaleTo(const cv::Mat& from, const Window& output, cv::Mat& to) {
  const cv::Size size(output.width, output.height);
  // Same size: a plain copy, so no resampling softens the picture.
  if (from.size() == size) {
    from.copyTo(to);
    return;
  }
  cv::resize(from, to, size, 0, 0, Interpolation(from.size(), size));
}

}  // namespace

void FrameRenderer::Render(const FrameJob& job) {
  const int64_t bytes =
      FrameBytes(job.shape.output.width, job.shape.output.height, job.shape.format);
  // A null destination, or a size and format that FrameBytes gives no bytes for, writes nothing at
  // all.
  if (!job.destination || bytes <= 0) return;
  try {
    // The source picks the path: none is the test pattern, kBytes is fixed bytes, and anything
    // else is replayed pictures.
    if (!job.source) {
      RenderPattern(job);
    } else if (job.source->kind == FrameSource::Kind::kBytes) {
      RenderBytes(job);
    } else {
      RenderPicture(job);
    }
  } catch (const std::exception&) {
    // Out of memory or an OpenCV failure: a black frame rather than none.
    std::memset(job.destination, 0, static_cast<size_t>(bytes));
    // The caches are dropped as well, so the next frame rebuilds them rather than reusing a state
    // left half made by the failure.
    Clear();
  }
}

void FrameRenderer::Clear() {
  // Card 0 and an empty camera Mat force PreparePattern to redraw; resetting pictureSource_ makes
  // RenderPicture restart at the first picture.
  patternCard_ = 0;
  patternCamera_.release();
  patternReady_ = false;
  patternScaled_.release();
  patternFrame_ = {};
  glyphs_ = CounterGlyphs();
  patch_.release();
  pictureSource_.reset();
  pictureFrames_ = {};
  pictureBytes_ = 0;
  scratch_.release();
}

void FrameRenderer::PreparePattern(int cardNumber, const FrameShape& shape) {
  // The background is redrawn only when the card changes or after Clear, and the scaled frame is
  // then rebuilt too.
  if (patternCard_ != cardNumber || patternCamera_.empty()) {
    patternCamera_ = RenderPatternBackground(cardNumber);
    patternCard_ = cardNumber;
    patternReady_ = false;
  }
  // The scaled and encoded frame is reused while format, windows and adjustments stay the same.
  if (patternReady_ && patternShape_ == shape) return;
  const Window& in = shape.input;
  // The input window is cut straight from the camera picture, so it must lie inside it.
  ScaleTo(patternCamera_(cv::Rect(in.x, in.y, in.width, in.height)), shape.output, patternScaled_);
  // The clone keeps patternScaled_ unadjusted, because each moving patch is copied from it and
  // adjusted on its own.
  cv::Mat adjusted = patternScaled_.clone();
  ApplyAdjustments(adjusted, shape.adjust);
  patternFrame_.resize(
      static_cast<size_t>(FrameBytes(shape.output.width, shape.output.height, shape.format)));
  cgframe::EncodeFrame(adjusted, shape.format, patternFrame_.data());
  glyphs_ = CounterGlyphs(CameraToOutput{in, shape.output.width, shape.output.height});
  patternShape_ = shape;
  patternReady_ = true;
}

void FrameRenderer::RenderPattern(const FrameJob& job) {
  PreparePattern(job.cardNumber, job.shape);
  // Each frame starts as the cached still frame; only the two moving rectangles are redrawn over
  // it.
  std::memcpy(job.destination, patternFrame_.data(), patternFrame_.size());
  const CameraToOutput map{job.shape.input, job.shape.output.width, job.shape.output.height};
  const MotionRects moving =
      PatternMotion(map, glyphs_, job.frameNumber, job.shape.format == VIDEO_FORMAT_YUV422);
  const size_t pixelBytes = BytesPerPixel(job.shape.format);
  const size_t rowBytes = static_cast<size_t>(job.shape.output.width) * pixelBytes;
  for (const cv::Rect& area : {moving.block, moving.counter}) {
    if (area.empty()) continue;
    // Both parts are drawn into each patch, so overlapping rectangles agree.
    patternScaled_(area).copyTo(patch_);
    DrawPatternMotion(patch_, area, map, glyphs_, job.frameNumber);
    ApplyAdjustments(patch_, job.shape.adjust);
    // The patch goes to its place with the frame's stride: with width 384 and 2 bytes a pixel,
    // rowBytes is 768, and area (10, 2) starts at 2 * 768 + 10 * 2 = 1556.
    cgframe::EncodeFrame(patch_, job.shape.format,
                         job.destination + area.y * rowBytes + area.x * pixelBytes, rowBytes);
  }
}

void FrameRenderer::RenderBytes(const FrameJob& job) {
  const size_t size = static_cast<size_t>(
      FrameBytes(job.shape.output.width, job.shape.output.height, job.shape.format));
  const std::vector<uint8_t>& bytes = job.source->bytes;
  // Short bytes are zero-padded and long ones cut: for a 1000-byte frame and 600 source bytes, 600
  // are copied and 400 are zeroed.
  const size_t copied = std::min(size, bytes.size());
  if (copied > 0) std::memcpy(job.destination, bytes.data(), copied);
  std::memset(job.destination + copied, 0, size - copied);
}

bool FrameRenderer::MakePicture(const std::string& file, const FrameShape& shape,
                                uint8_t* destination) {
  // The file is read afresh on every call, as 3-channel BGR.
  cv::Mat picture = cv::imread(file, cv::IMREAD_COLOR);
  if (picture.empty()) return false;
  // The picture stands for the whole camera picture: the input window picks
  // the same share of it.
  const double fx = static_cast<double>(picture.cols) / kInputWidth;
  const double fy = static_cast<double>(picture.rows) / kInputHeight;
  const Window& in = shape.input;
  cv::Rect part(static_cast<int>(std::lround(in.x * fx)), static_cast<int>(std::lround(in.y * fy)),
                std::max(1, static_cast<int>(std::lround(in.width * fx))),
                std::max(1, static_cast<int>(std::lround(in.height * fy))));
  // A window reaching past the picture is cut to it; when nothing is left, the frame is black.
  part &= cv::Rect(0, 0, picture.cols, picture.rows);
  if (part.empty()) return false;
  ScaleTo(picture(part), shape.output, scratch_);
  ApplyAdjustments(scratch_, shape.adjust);
  cgframe::EncodeFrame(scratch_, shape.format, destination);
  return true;
}

void FrameRenderer::RenderPicture(const FrameJob& job) {
  const size_t size = static_cast<size_t>(
      FrameBytes(job.shape.output.width, job.shape.output.height, job.shape.format));
  // A new source starts again at its first picture and drops every stored frame.
  if (pictureSource_ != job.source) {
    pictureSource_ = job.source;
    nextPicture_ = 0;
    pictureFrames_.clear();
    pictureBytes_ = 0;
  }
  // A new shape drops the stored frames, since their bytes depend on it, but keeps the replay
  // position.
  if (pictureShape_ != job.shape) {
    pictureShape_ = job.shape;
    pictureFrames_.clear();
    pictureBytes_ = 0;
  }
  const std::vector<std::string>& files = job.source->pictures;
  if (files.empty()) {
    std::memset(job.destination, 0, size);
    return;
  }
  // The replay loops: with 3 files the indexes go 0, 1, 2, 0 and so on.
  const size_t index = nextPicture_ % files.size();
  nextPicture_ = (index + 1) % files.size();
  pictureFrames_.resize(files.size());
  std::vector<uint8_t>& stored = pictureFrames_[index];
  // A slot counts as stored only when its size matches the current frame; an empty slot is read
  // from its file.
  if (stored.size() == size) {
    std::memcpy(job.destination, stored.data(), size);
    return;
  }
  // A picture that fails to read is shown black and not stored, so it is tried again on its next
  // turn.
  if (!MakePicture(files[index], job.shape, job.destination)) {
    std::memset(job.destination, 0, size);
    return;
  }
  // The budget only fills up until the source or shape changes: frames of 1,327,104 bytes (768 x
  // 576 x 3) let 101 pictures be stored, and later pictures are read again on every turn.
  if (pictureBytes_ + size <= kPictureCacheBytes) {
    stored.assign(job.destination, job.destination + size);
    pictureBytes_ += size;
  }
}

}  // namespace vessaro::cgsim
