// SPDX-License-Identifier: LGPL-2.1-or-later
// What a simulated card captures instead of its test pattern.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vessaro::cgsim {

/// A card's frame source. Immutable once made and shared between the control
/// calls that set it and the card's snap thread; a card without one (null)
/// shows its test pattern.
struct FrameSource {
  enum class Kind { kBytes, kPictures };
  Kind kind = Kind::kBytes;
  /// kBytes: every frame holds these bytes, zero-padded or cut to the frame.
  std::vector<uint8_t> bytes;
  /// kPictures: the picture files replayed in this order, looping.
  std::vector<std::string> pictures;
};

/// What a path holds for a card to replay.
struct PictureSearch {
  /// The picture files in replay order; empty when there is none.
  std::vector<std::string> files;
  /// Why there is none, naming the path: it does not exist, cannot be read,
  /// is a folder without a picture OpenCV reads, a file that is not one, or
  /// a picture that cannot be decoded. Empty when files holds some.
  std::string problem;
};

/// Picture files at `path`: the file itself, or the regular files of a folder
/// that an OpenCV decoder recognises, in name order. None when the first of
/// them cannot be decoded. Thread: any.
PictureSearch FindPictures(const std::string& path);

}  // namespace vessaro::cgsim
