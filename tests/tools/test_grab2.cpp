// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro2-grab: a short run writes one turned and cropped picture per
// channel and fetch, and says so when the settings file is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <vessaro/CVessaro.h>

#include "GrabTestSupport.h"

namespace vessaro::grab::testing {
namespace {

/// Two colour channels of 320 x 240: channel 0 as captured, channel 1 turned
/// a quarter clockwise (240 x 320) and cropped by 10 left and right, 20 top
/// and bottom, to 220 x 280.
constexpr const char* kTwoChannels = R"(<?xml version="1.0"?>
<Config>
  <CardParam><CardType>cg</CardType><VideoFormat>1</VideoFormat>
    <VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>
  <AssemblyType>0</AssemblyType>
  <Capture>
    <ImageSize width="320" height="240"/>
    <ImageParam brightness="128" contrast="128" hue="128" saturation="128"/>
    <Crop left="0" right="0" top="0" bottom="0"/>
    <Rotate>3</Rotate>
  </Capture>
  <Capture>
    <ImageSize width="320" height="240"/>
    <ImageParam brightness="128" contrast="128" hue="128" saturation="128"/>
    <Crop left="10" right="10" top="20" bottom="20"/>
    <Rotate>0</Rotate>
  </Capture>
</Config>
)";

class Grab2 : public GrabTest {
 protected:
  void SetUp() override {
    GrabTest::SetUp();
    std::ofstream(settings_, std::ios::binary | std::ios::trunc) << kTwoChannels;
  }
  void TearDown() override { fs::remove(settings_); }

  const fs::path settings_ = ProgramFolder() / "CardConfig.xml";
};

TEST_F(Grab2, WritesOneTurnedAndCroppedPicturePerChannel) {
  const GrabResult run = Run(ShortRun(3));
  ASSERT_EQ(run.code, kExitFine) << run.out << run.err;
  // Each channel's files are named by the frames of its own card: three new
  // ones of channel 1 (the demo waits for them), the last one as the summary
  // says.
  const std::vector<long long> numbers = FrameNumbers("channel1");
  ASSERT_EQ(numbers.size(), 3u) << ::testing::PrintToString(Files(pictures_));
  EXPECT_LT(numbers[0], numbers[1]);
  EXPECT_LT(numbers[1], numbers[2]);
  EXPECT_EQ(numbers[2], run.card(1).pictureFrame) << run.out;
  EXPECT_FALSE(FrameNumbers("channel2").empty());
  EXPECT_EQ(FrameNumbers("channel2").back(), run.card(2).pictureFrame) << run.out;

  const cv::Mat channel0 = Read(LastFile("channel1"));
  const cv::Mat channel1 = Read(LastFile("channel2"));
  ASSERT_EQ(channel0.type(), CV_8UC3);
  EXPECT_EQ(channel0.size(), cv::Size(320, 240));
  ASSERT_EQ(channel1.type(), CV_8UC3);
  EXPECT_EQ(channel1.size(), cv::Size(220, 280));

  EXPECT_NE(run.out.find("Settings: " + settings_.string()), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("In force: 2 channel(s), video format 1, source 0 index 1; channel 1 320 "
                         "x 240, not turned; channel 2 320 x 240, turned a quarter clockwise, "
                         "cropped 10 left 10 right 20 top 20 bottom\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("pictures fetched:  6 in 3 GetCaptureImage calls (last: channel1 320 x "
                         "240, channel2 220 x 280)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("library messages:  0"), std::string::npos) << run.out;
  EXPECT_GE(run.card(1).converted, 3) << run.out;
  EXPECT_GE(run.card(1).pictureFrame, 3) << run.out;
  EXPECT_GE(run.card(2).converted, 1) << run.out;
  EXPECT_EQ(run.card(2).lost, 0) << run.out;
  EXPECT_EQ(run.card(3).converted, -1) << run.out;  // not in use: no line
}

TEST_F(Grab2, TheTurnedChannelShowsItsSourceTurned) {
  // Left half black, right half white: turned clockwise, the top is black
  // and the bottom white.
  cv::Mat halves(576, 768, CV_8UC3, cv::Scalar::all(0));
  halves.colRange(384, 768).setTo(cv::Scalar::all(255));
  const fs::path source = folder_ / "halves.png";
  ASSERT_TRUE(cv::imwrite(source.string(), halves));
  std::vector<std::string> args = ShortRun(2);
  args.insert(args.end(), {"--source", "2=" + source.string()});
  const GrabResult run = Run(args);
  ASSERT_EQ(run.code, kExitFine) << run.out << run.err;

  const cv::Mat turned = Read(LastFile("channel2"));
  ASSERT_EQ(turned.size(), cv::Size(220, 280));
  for (int colour = 0; colour < 3; ++colour) {
    EXPECT_LT(cv::mean(turned.rowRange(0, 120))[colour], 10);
    EXPECT_GT(cv::mean(turned.rowRange(160, 280))[colour], 245);
  }
}

// No CardConfig.xml in any place of the settings rule: the demo names them
// and the ways out, and makes no capture object (which would look beside the
// program, where no user put settings).
TEST_F(Grab2, SaysWhereTheMissingSettingsFileBelongs) {
  fs::remove(settings_);
  const GrabResult run = Run(ShortRun(2));
  EXPECT_EQ(run.code, kExitError);
  EXPECT_NE(run.err.find("vessaro2-grab: no CardConfig.xml in "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(ProgramFolder().string()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("`vessaro-settings init`"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--settings DIR"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("library message"), std::string::npos) << run.err;
  EXPECT_TRUE(Files(pictures_).empty());

  // A folder named by --settings is taken as it is: the library says what
  // it misses there.
  const GrabResult chosen = Run({"--settings", folder_.string(), "--frames", "2"});
  EXPECT_EQ(chosen.code, kExitProblems);
  EXPECT_NE(chosen.err.find("library message \"Error message\""), std::string::npos)
      << chosen.err;
  EXPECT_NE(chosen.out.find("No picture was fetched: see the messages above, and the settings in " +
                            (folder_ / "CardConfig.xml").string()),
            std::string::npos)
      << chosen.out;
}

// --snapshot: one picture per channel in the format the file name asks
// for, the channel's name before the extension; relative names in the --out
// folder.
TEST_F(Grab2, SnapshotWritesOnePicturePerChannelInTheFormatOfItsName) {
  struct Case {
    std::vector<std::string> args;  ///< after --snapshot
    std::string channel1;           ///< the file of channel 1 (channel2 likewise)
    bool lossless;
  };
  const Case cases[] = {
      {{}, "snapshot-channel1.png", true},
      {{"door.jpg"}, "door-channel1.jpg", false},
      {{"door.tif"}, "door-channel1.tif", true},
      {{"door.bmp"}, "door-channel1.bmp", true},
      {{"sub/door.png"}, "sub/door-channel1.png", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel1);
    fs::remove_all(pictures_);
    fs::create_directories(pictures_ / "sub");
    std::vector<std::string> args{"--cards",          "4",         "--fps", "100", "--out",
                                  pictures_.string(), "--snapshot"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const GrabResult run = Run(args);
    ASSERT_EQ(run.code, kExitFine) << run.out << run.err;
    EXPECT_NE(run.out.find("pictures fetched:  2 in 1 GetCaptureImage calls"), std::string::npos)
        << run.out;
    const cv::Mat channel0 = Read(c.channel1);
    std::string second = c.channel1;
    second.replace(second.find("channel1"), 8, "channel2");
    const cv::Mat channel1 = Read(second);
    ASSERT_EQ(channel0.size(), cv::Size(320, 240));
    ASSERT_EQ(channel1.size(), cv::Size(220, 280));
    ASSERT_EQ(channel0.type(), CV_8UC3);
    EXPECT_GT(cv::countNonZero(channel0.reshape(1)), 1000);  // the test pattern, not black
    EXPECT_EQ(Files(pictures_).size(), c.channel1.find('/') == std::string::npos ? 3u : 1u)
        << ::testing::PrintToString(Files(pictures_));
  }
}

// A FIFO as CardConfig.xml: the run finishes (a plain open would wait for a
// writer for ever; the test program's time limit catches that) with one box
// naming the file and what it is, and the FIFO is left alone.
TEST_F(Grab2, AFifoAsTheSettingsFileIsToldOnceAndTheRunFinishes) {
  fs::remove(settings_);
  ASSERT_EQ(::mkfifo(settings_.c_str(), 0600), 0);
  const GrabResult run = Run(ShortRun(2));
  EXPECT_EQ(run.code, kExitProblems);
  EXPECT_NE(run.out.find("library messages:  1"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.err.find("CardConfig.xml: it is a FIFO (named pipe), not a regular file"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(Files(pictures_).empty());
  EXPECT_EQ(fs::symlink_status(settings_).type(), fs::file_type::fifo);
}

}  // namespace
}  // namespace vessaro::grab::testing
