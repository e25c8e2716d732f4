// The capture demo's PNG files: one folder, one file per picture written,
// named by the fetch and the picture ("frame-000010-stitched.png",
// "frame-000010-channel2.png").
#pragma once

#include <filesystem>
#include <string>

#include <opencv2/core/core_c.h>

namespace vessaro::grab {

class PictureWriter {
 public:
  explicit PictureWriter(std::filesystem::path folder);

  /// Creates the folder when missing. Empty, or why it cannot be used.
  std::string prepare();
  /// Writes `picture` (8-bit grey or B, G, R) as a PNG file for fetch `frame`.
  /// Empty, or why it could not be written. A null picture writes nothing.
  std::string write(long frame, const std::string& name, const IplImage* picture);

  const std::filesystem::path& folder() const { return folder_; }
  long written() const { return written_; }

 private:
  std::filesystem::path folder_;
  long written_ = 0;
};

}  // namespace vessaro::grab
