// SPDX-License-Identifier: LGPL-2.1-or-later
// Frames that tell their number: a folder of pictures, each one grey level
// all over, which a simulated card replays one per frame in name order. In a
// run of snapping started after the card was given the folder, frame n shows
// StampedFrames::Level(n), so a test can check that the figures a picture
// reports are those of the frame it holds, also while cards run free.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <vessaro/CGSim.h>

namespace vessaro::testing {

class StampedFrames {
 public:
  static constexpr int kCount = 8;

  /// Writes the pictures into a fresh folder under the temporary folder.
  StampedFrames()
      : folder_(std::filesystem::temp_directory_path() /
                ("vessaro-stamps-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    for (int i = 0; i < kCount; ++i) {
      const cv::Mat picture(120, 160, CV_8UC3, cv::Scalar::all(LevelOfPicture(i)));
      cv::imwrite((folder_ / ("stamp" + std::to_string(i) + ".png")).string(), picture);
    }
  }
  ~StampedFrames() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  StampedFrames(const StampedFrames&) = delete;
  StampedFrames& operator=(const StampedFrames&) = delete;

  /// Has card `cardNumber` replay the pictures; true when it took them.
  bool ReplayOn(int cardNumber) const {
    return CGSimSetSourceImage(cardNumber, folder_.string().c_str()) == 0;
  }

  /// The grey level of frame `frameNumber` (from 1) of a run.
  static int Level(int64_t frameNumber) {
    return LevelOfPicture(static_cast<int>((frameNumber - 1) % kCount));
  }

  /// True when a pixel `value` shows frame `frameNumber` (levels lie 30
  /// apart; conversions may round by a little).
  static bool Shows(int value, int64_t frameNumber) {
    return frameNumber > 0 && std::abs(value - Level(frameNumber)) <= 3;
  }

 private:
  static int LevelOfPicture(int index) { return 20 + 30 * index; }

  std::filesystem::path folder_;
};

}  // namespace vessaro::testing
