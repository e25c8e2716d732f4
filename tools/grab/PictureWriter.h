// SPDX-License-Identifier: LGPL-2.1-or-later
// The capture demo's picture files: one folder; during a run one PNG file per
// picture written, named by the frame the picture holds and the picture
// ("frame-000010-stitched.png", "frame-000012-channel2.png"); for a snapshot
// the files the user named, in the format their extension chooses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <opencv2/core/core_c.h>

namespace vessaro::grab {

class PictureWriter {
 public:
  explicit PictureWriter(std::filesystem::path folder);

  /// Creates the folder when missing. Empty, or why it cannot be used.
  std::string prepare();
  /// Writes `picture` (8-bit grey or B, G, R) as a PNG file named by
  /// `frameNumber`, the card's number of the frame it holds. Empty, or why
  /// it could not be written. A null picture writes nothing.
  std::string write(int64_t frameNumber, const std::string& name, const IplImage* picture);
  /// Writes `picture` to `file` (in the folder when relative), in the format
  /// of its extension. Empty, or why it could not be written.
  std::string writeFile(const std::filesystem::path& file, const IplImage* picture);

  /// Empty when OpenCV writes files of `file`'s extension, else why not.
  static std::string CheckFormat(const std::filesystem::path& file);

  const std::filesystem::path& folder() const { return folder_; }
  long written() const { return written_; }

 private:
  std::filesystem::path folder_;
  long written_ = 0;
};

}  // namespace vessaro::grab
