// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FrameSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

namespace vessaro::cgsim {
namespace {

constexpr const char* kPictureFile = "a picture file OpenCV reads (such as PNG, JPEG, BMP or TIFF)";

bool Recognised(const std::string& file) {
  try {
    // Asks OpenCV whether any decoder claims the file; an OpenCV exception counts as no.
    return cv::haveImageReader(file);
  } catch (const cv::Exception&) {
    return false;
  }
}

bool Decodes(const std::string& file) {
  try {
    // A full decode, used only on the first file found, to prove that a recognised file really
    // decodes.
    return !cv::imread(file, cv::IMREAD_COLOR).empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

PictureSearch FindPictures(const std::string& path) {
  namespace fs = std::filesystem;
  PictureSearch found;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  // Messages show the absolute, normalised path, or the path as given when it cannot be made
  // absolute.
  const std::string shown = error ? path : absolute.lexically_normal().string();
  // fs::status follows links, so a link to a folder or picture counts as what it points to.
  const fs::file_status status = fs::status(path, error);
  if (error) {
    found.problem = error == std::errc::no_such_file_or_directory
                        ? "there is no file or folder " + shown
                        : shown + " cannot be reached: " + error.message();
    return found;
  }
  if (fs::is_directory(status)) {
    // Counts every regular file, recognised or not, so the message can tell an empty folder from
    // one with no pictures.
    int files = 0;
    fs::directory_iterator it(path, error);
    // The first error while iterating ends the loop, and the whole folder is then reported as
    // unreadable.
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
      std::error_code entryError;  // a broken link is passed over, not the end of the folder
      // With an error_code, a failing check returns false, so that entry is skipped.
      if (!it->is_regular_file(entryError)) continue;
      ++files;
      if (Recognised(it->path().string())) found.files.push_back(it->path().string());
    }
    if (error) {
      found.files.clear();
      found.problem = "the folder " + shown + " cannot be read: " + error.message();
      return found;
    }
    if (found.files.empty()) {
      found.problem = files == 0   ? "the folder " + shown + " holds no files"
                      : files == 1 ? "the one file in the folder " + shown + " is not " + kPictureFile
                                   : "none of the " + std::to_string(files) +
                                         " files in the folder " + shown + " is " + kPictureFile;
      return found;
    }
    // Sorted as full path strings, byte by byte, so "b10.png" comes before "b2.png".
    std::sort(found.files.begin(), found.files.end());
  } else if (fs::is_regular_file(status)) {
    // A file that cannot be opened tells why; OpenCV would only say it
    // does not know the format.
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
      std::fclose(file);
    } else {
      found.problem =
          shown + " cannot be read: " + std::error_code(errno, std::generic_category()).message();
      return found;
    }
    if (!Recognised(path)) {
      found.problem = shown + " is not " + kPictureFile;
      return found;
    }
    found.files.push_back(path);
  } else {
    found.problem = shown + " is neither a file nor a folder";
    return found;
  }
  // Only the first file is decoded here; a later file that fails to decode shows as a black frame
  // when its turn comes.
  if (!Decodes(found.files.front())) {
    const std::string first = fs::is_directory(status)
                                  ? (fs::path(shown) / fs::path(found.files.front()).filename()).string()
                                  : shown;
    found.problem = first + " looks like a picture but cannot be decoded (is it damaged or cut short?)";
    found.files.clear();
  }
  return found;
}

}  // namespace vessaro::cgsim
