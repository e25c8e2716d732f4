// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs a capture demo in the test's process (its generation's adapter is
// linked into the test program) and reads what it printed and wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "GrabRun.h"
#include "TestFiles.h"

namespace vessaro::grab::testing {

namespace fs = std::filesystem;

/// The test program's folder: the libraries read their settings there.
inline fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

/// What the summary says of one card; all -1 when it has no line.
struct CardFigures {
  long long converted = -1;
  long long lost = -1;
  long long pictureFrame = -1;  ///< the frame the last picture holds
};

struct GrabResult {
  int code;
  std::string out;
  std::string err;

  /// The summary's figures of `card` (from 1).
  CardFigures card(int number) const {
    const std::regex pattern("card " + std::to_string(number) +
                             ": +([0-9]+) frames converted, ([0-9]+) lost; last picture: frame "
                             "([0-9]+), [0-9.]+ ms old");
    std::smatch match;
    if (!std::regex_search(out, match, pattern)) return {};
    return {std::stoll(match[1]), std::stoll(match[2]), std::stoll(match[3])};
  }
};

/// A fresh folder for each test's pictures, beside the test program.
class GrabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vessaro::testing::FreshTestFolder(ProgramFolder() / "work");
    pictures_ = folder_ / "pictures";
  }

  /// Runs the demo with `args` (the program name is added).
  GrabResult Run(const std::vector<std::string>& args, bool terminal = false) const {
    std::vector<const char*> argv{ThisGeneration().toolName};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    const int code =
        RunGrab(ThisGeneration(), static_cast<int>(argv.size()), argv.data(), out, err, terminal);
    return {code, out.str(), err.str()};
  }

  /// The arguments of a short run on four fresh simulated cards at 100 frames
  /// a second, writing every picture into pictures_.
  std::vector<std::string> ShortRun(int frames) const {
    return {
        "--cards", "4",     "--fps",           "100", "--frames", std::to_string(frames), "--every",
        "1",       "--out", pictures_.string()};
  }

  /// The PNG files in `folder`, by name.
  static std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  /// The frame numbers in the names of the files "frame-NNNNNN-<picture>.png"
  /// in pictures_, in order.
  std::vector<long long> FrameNumbers(const std::string& picture) const {
    std::vector<long long> numbers;
    const std::regex pattern("frame-([0-9]{6,})-" + picture + "\\.png");
    for (const std::string& name : Files(pictures_)) {
      std::smatch match;
      if (std::regex_match(name, match, pattern)) numbers.push_back(std::stoll(match[1]));
    }
    return numbers;
  }

  /// The file of the last frame written of `picture` ("stitched", "channel2").
  std::string LastFile(const std::string& picture) const {
    const std::vector<long long> numbers = FrameNumbers(picture);
    if (numbers.empty()) return "none";
    char name[96];
    std::snprintf(name, sizeof name, "frame-%06lld-%s.png", numbers.back(), picture.c_str());
    return name;
  }

  cv::Mat Read(const std::string& name) const {
    return cv::imread((pictures_ / name).string(), cv::IMREAD_UNCHANGED);
  }

  fs::path folder_;
  fs::path pictures_;
};

}  // namespace vessaro::grab::testing
