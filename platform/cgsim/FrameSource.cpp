// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FrameSource.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

namespace vessaro::cgsim {
namespace {

bool Recognised(const std::string& file) {
  try {
    return cv::haveImageReader(file);
  } catch (const cv::Exception&) {
    return false;
  }
}

bool Decodes(const std::string& file) {
  try {
    return !cv::imread(file, cv::IMREAD_COLOR).empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

std::vector<std::string> FindPictures(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code error;
  if (fs::is_directory(path, error)) {
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file(error) && Recognised(it->path().string()))
        files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
  } else if (fs::is_regular_file(path, error) && Recognised(path)) {
    files.push_back(path);
  }
  if (!files.empty() && !Decodes(files.front())) files.clear();
  return files;
}

}  // namespace vessaro::cgsim
