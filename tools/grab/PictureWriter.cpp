#include "PictureWriter.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace fs = std::filesystem;

namespace vessaro::grab {

PictureWriter::PictureWriter(fs::path folder) : folder_(std::move(folder)) {}

std::string PictureWriter::prepare() {
  std::error_code error;
  folder_ = fs::absolute(folder_, error);
  if (error) return error.message();
  if (fs::is_directory(folder_, error)) return {};
  if (fs::exists(folder_, error)) return "it is not a folder";
  fs::create_directories(folder_, error);
  return error ? error.message() : std::string();
}

std::string PictureWriter::write(long frame, const std::string& name, const IplImage* picture) {
  if (picture == nullptr) return {};
  char fileName[64];
  std::snprintf(fileName, sizeof fileName, "frame-%06ld-", frame);
  const fs::path path = folder_ / (fileName + name + ".png");
  try {
    // A header over the picture's pixels, no copy.
    const cv::Mat pixels = cv::cvarrToMat(picture);
    if (!cv::imwrite(path.string(), pixels))
      return path.string() + ": the PNG file cannot be written";
  } catch (const cv::Exception& failure) {
    return path.string() + ": " + failure.what();
  }
  ++written_;
  return {};
}

}  // namespace vessaro::grab
