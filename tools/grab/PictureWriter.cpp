// SPDX-License-Identifier: LGPL-2.1-or-later
#include "PictureWriter.h"

#include <cinttypes>
#include <cstdio>
#include <system_error>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace fs = std::filesystem;

namespace vessaro::grab {

// The folder is kept as given until prepare() makes it absolute.
PictureWriter::PictureWriter(fs::path folder) : folder_(std::move(folder)) {}

std::string PictureWriter::prepare() {
  std::error_code error;
  // Made absolute once, so relative file names resolve against it and the messages show the full
  // path.
  folder_ = fs::absolute(folder_, error);
  if (error) return error.message();
  if (fs::is_directory(folder_, error)) return {};
  // An existing file of that name is not replaced, so the folder cannot be used.
  if (fs::exists(folder_, error)) return "it is not a folder";
  fs::create_directories(folder_, error);
  return error ? error.message() : std::string();
}

std::string PictureWriter::write(int64_t frameNumber, const std::string& name,
                                 const IplImage* picture) {
  char fileName[64];
  // The frame number is zero-padded to at least six digits: frame 10 gives "frame-000010-".
  std::snprintf(fileName, sizeof fileName, "frame-%06" PRId64 "-", frameNumber);
  return writeFile(fileName + name + ".png", picture);
}

std::string PictureWriter::writeFile(const fs::path& file, const IplImage* picture) {
  if (picture == nullptr) return {};
  // An absolute `file` replaces folder_ under operator/, so such a file is written where it names.
  const fs::path path = (folder_ / file).lexically_normal();
  try {
    // A header over the picture's pixels, no copy.
    const cv::Mat pixels = cv::cvarrToMat(picture);
    // Only a successful write is counted in written_.
    if (!cv::imwrite(path.string(), pixels)) return path.string() + ": the file cannot be written";
  } catch (const cv::Exception& failure) {
    return path.string() + ": " + failure.err;
  }
  ++written_;
  return {};
}

std::string PictureWriter::CheckFormat(const fs::path& file) {
  const std::string extension = file.extension().string();
  if (extension.empty())
    return "give the file an extension that names its format: .png, .jpg, .tif, .bmp, ...";
  // OpenCV chooses the encoder from the file name's extension.
  if (!cv::haveImageWriter(file.string()))
    return "OpenCV writes no " + extension + " files here: use .png, .jpg, .tif, .bmp, ...";
  return {};
}

}  // namespace vessaro::grab
