// SPDX-License-Identifier: LGPL-2.1-or-later
// A fresh simulator with four cards, a message recorder, and CardConfig.xml
// written beside the test program (removed again after each test).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core/core_c.h>

#include <vessaro/CGSim.h>
#include <vessaro/CGVideo.h>
#include <vessaro/CVessaro.h>

#include "ChannelLimits.h"
#include "HostPath.h"
#include "TestSupport.h"

namespace vessaro {

/// One Capture element of the settings file.
struct ChannelXml {
  int width = 64;
  int height = 48;
  int cropLeft = 0;
  int cropRight = 0;
  int cropTop = 0;
  int cropBottom = 0;
  int rotate = ROTATE_NONE;
  int brightness = 128;
};

inline ChannelXml Sized(int width, int height, int rotate = ROTATE_NONE) {
  ChannelXml c;
  c.width = width;
  c.height = height;
  c.rotate = rotate;
  return c;
}

inline std::string CardConfigXml(const std::vector<ChannelXml>& channels, int videoFormat) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<Config>\n  <CardParam><CardType>qp</CardType><VideoFormat>" +
      std::to_string(videoFormat) +
      "</VideoFormat><VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>\n"
      "  <AssemblyType>0</AssemblyType>\n";
  for (const ChannelXml& c : channels) {
    xml += "  <Capture><ImageSize width=\"" + std::to_string(c.width) + "\" height=\"" +
           std::to_string(c.height) + "\"/><ImageParam brightness=\"" +
           std::to_string(c.brightness) +
           "\" contrast=\"128\" hue=\"128\" saturation=\"128\"/><Crop left=\"" +
           std::to_string(c.cropLeft) + "\" right=\"" + std::to_string(c.cropRight) + "\" top=\"" +
           std::to_string(c.cropTop) + "\" bottom=\"" + std::to_string(c.cropBottom) +
           "\"/><Rotate>" + std::to_string(c.rotate) + "</Rotate></Capture>\n";
  }
  return xml + "</Config>\n";
}

/// The pictures of GetCaptureImage, released when the test ends.
struct Pictures {
  std::vector<IplImage*> images;
  ~Pictures() {
    for (IplImage*& image : images) cvReleaseImage(&image);
  }
  size_t size() const { return images.size(); }
  IplImage* operator[](size_t i) const { return images[i]; }
};

class Gen2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    CGSimReset(kMaxChannels);
    std::remove(ConfigPath().c_str());
  }
  void TearDown() override { std::remove(ConfigPath().c_str()); }

  static std::string ConfigPath() { return win32::HostExecutableDirectory() + "/CardConfig.xml"; }

  /// Writes the settings file; replaced as a whole, as an editor saving a copy does.
  static void WriteConfig(const std::vector<ChannelXml>& channels,
                          int videoFormat = VIDEO_FORMAT_RGB888) {
    const std::string temporary = ConfigPath() + ".new";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << CardConfigXml(channels, videoFormat);
    }
    ASSERT_EQ(std::rename(temporary.c_str(), ConfigPath().c_str()), 0);
  }

  testing::MessageRecorder messages;
};

}  // namespace vessaro
