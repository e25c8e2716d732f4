// SPDX-License-Identifier: LGPL-2.1-or-later
// Making the frames one card captures: the test pattern, a replayed picture
// or fixed bytes, shaped by the card's programming and stored in its format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "FrameShape.h"
#include "FrameSource.h"
#include "TestPattern.h"

namespace vessaro::cgsim {

/// One frame to make.
struct FrameJob {
  int cardNumber = 1;
  FrameShape shape;
  /// Null for the test pattern.
  std::shared_ptr<const FrameSource> source;
  /// Frame number of the snap (from 1): the counter the pattern shows.
  int64_t frameNumber = 1;
  /// Where the frame goes: FrameBytes(output size, format) bytes.
  uint8_t* destination = nullptr;
};

/// Renders the frames of one card. Caches what does not change from frame to
/// frame: the pattern background, scaled, adjusted and stored in the card's
/// format (then a frame is a copy of it with the block and the counter
/// redrawn in their two small rectangles), and the replayed pictures in the
/// card's format (up to kPictureCacheBytes).
/// Not thread-safe: one renderer belongs to one card's snap thread.
class FrameRenderer {
 public:
  /// Budget of the stored pictures of one card; pictures beyond it are read
  /// from their files for every frame that shows them.
  static constexpr size_t kPictureCacheBytes = size_t{128} << 20;

  /// Writes one frame. Never throws; a picture that can no longer be read
  /// gives a black frame.
  void Render(const FrameJob& job);

  /// Drops every cache.
  void Clear();

 private:
  void RenderPattern(const FrameJob& job);
  void PreparePattern(int cardNumber, const FrameShape& shape);
  void RenderPicture(const FrameJob& job);
  bool MakePicture(const std::string& file, const FrameShape& shape, uint8_t* destination);
  void RenderBytes(const FrameJob& job);

  // Test pattern.
  int patternCard_ = 0;
  cv::Mat patternCamera_;  // 768 x 576 BGR of patternCard_
  bool patternReady_ = false;
  FrameShape patternShape_;
  cv::Mat patternScaled_;              // output-size BGR, unadjusted
  std::vector<uint8_t> patternFrame_;  // adjusted, in the card's format
  CounterGlyphs glyphs_;               // the counter's characters at the output size
  cv::Mat patch_;                      // scratch for a moving part

  // Replayed pictures.
  std::shared_ptr<const FrameSource> pictureSource_;
  FrameShape pictureShape_;
  size_t nextPicture_ = 0;
  std::vector<std::vector<uint8_t>> pictureFrames_;  // by picture index; empty: not stored
  size_t pictureBytes_ = 0;
  cv::Mat scratch_;
};

}  // namespace vessaro::cgsim
