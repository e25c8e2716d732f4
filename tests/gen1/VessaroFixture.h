// SPDX-License-Identifier: LGPL-2.1-or-later
// A fresh simulator with four cards and no settings file beside the test
// program; helpers to store settings and feed recognisable frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <vessaro/CGSim.h>
#include <vessaro/CGVideo.h>
#include <vessaro/Vessaro.h>

#include "CardSettingFile.h"
#include "ChannelLimits.h"
#include "TestFiles.h"
#include "TestSupport.h"

namespace vessaro {

class VessaroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGSimReset(kMaxChannels);
    RemoveSettings();
  }
  void TearDown() override { RemoveSettings(); }

  static void RemoveSettings() {
    std::error_code ignored;
    std::filesystem::remove(CardSettingFilePath(), ignored);
  }

  /// Stores `param` in the settings file beside the test program.
  static void StoreSettings(const CardParam& param) { ASSERT_EQ(SetCardParam(param), 1); }

  static std::string SettingsFileBytes() { return testing::ReadFile(CardSettingFilePath()); }

  testing::MessageRecorder messages;  // outlives every capture object a test makes
};

inline CardParam Settings(int cameras, int width, int height, int seam12 = 0, int seam23 = 0,
                          int seam34 = 0, int turn = 0, int format = VIDEO_FORMAT_ALL8) {
  CardParam param;
  param.cameraCount = cameras;
  param.width = width;
  param.height = height;
  param.mergeWidth[1] = seam12;
  param.mergeWidth[2] = seam23;
  param.mergeWidth[3] = seam34;
  param.rotateDirection = turn;
  param.videoFormat = format;
  return param;
}

/// A frame of camera `camera` whose every byte tells camera, row and column
/// apart from its neighbours: 37 p + 3 k + 7 i, modulo 256.
inline std::vector<uint8_t> CameraFrame(int camera, int width, int height, int bytesPerPixel = 1) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * bytesPerPixel);
  for (int i = 0; i < height; ++i) {
    for (int k = 0; k < width; ++k) {
      for (int b = 0; b < bytesPerPixel; ++b) {
        bytes[(static_cast<size_t>(i) * width + k) * bytesPerPixel + b] =
            static_cast<uint8_t>(37 * camera + 3 * k + 7 * i + 101 * b);
      }
    }
  }
  return bytes;
}

/// Has every card from 1 to `cameras` capture one frame of CameraFrame. The
/// cards must be snapping.
inline void DeliverCameraFrames(int cameras, int width, int height, int bytesPerPixel = 1) {
  for (int p = 0; p < cameras; ++p) {
    const std::vector<uint8_t> frame = CameraFrame(p, width, height, bytesPerPixel);
    CGSimSetFrame(p + 1, frame.data(), frame.size());
    ASSERT_EQ(CGSimDeliverFrames(p + 1, 1), 1) << "card " << p + 1;
  }
}

}  // namespace vessaro
