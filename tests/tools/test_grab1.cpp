// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro1-grab: a short run on four simulated cameras writes the stitched
// pictures with the seams where the settings put them, and a summary; the
// options select frames and files, and bad ones are refused before anything
// runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <vessaro/CGSim.h>
#include <vessaro/Vessaro.h>

#include "GrabTestSupport.h"

namespace vessaro::grab::testing {
namespace {

/// Four cameras of 200 x 150 with seams 20, 30 and 60: the stitched picture
/// is 750 wide; camera 0 fills columns 0-189, camera 1 190-354, camera 2
/// 375-519, camera 3 570-739, and the rest stays 0.
CardParam FourCamerasWithSeams() {
  CardParam param;
  param.cameraCount = 4;
  param.width = 200;
  param.height = 150;
  param.mergeWidth[1] = 20;
  param.mergeWidth[2] = 30;
  param.mergeWidth[3] = 60;
  return param;
}

struct Columns {
  int first;
  int last;
};

class Grab1 : public GrabTest {
 protected:
  void SetUp() override {
    GrabTest::SetUp();
    ASSERT_EQ(SetCardParam(FourCamerasWithSeams()), 1);
  }
};

TEST_F(Grab1, WritesTheStitchedPicturesWithTheSeamsOfTheSettings) {
  const GrabResult run = Run(ShortRun(3));
  ASSERT_EQ(run.code, kExitFine) << run.out << run.err;
  // Three files, each named by the frame of card 1 it holds: new frames in
  // order, the last one the frame the summary names.
  const std::vector<long long> numbers = FrameNumbers("stitched");
  ASSERT_EQ(numbers.size(), 3u) << ::testing::PrintToString(Files(pictures_));
  EXPECT_GE(numbers[0], 1);
  EXPECT_LT(numbers[0], numbers[1]);
  EXPECT_LT(numbers[1], numbers[2]);
  EXPECT_EQ(numbers[2], run.card(1).pictureFrame) << run.out;
  EXPECT_EQ(Files(pictures_).size(), 3u);
  const cv::Mat picture = Read(LastFile("stitched"));
  ASSERT_EQ(picture.type(), CV_8UC1);
  ASSERT_EQ(picture.cols, 750);
  ASSERT_EQ(picture.rows, 150);
  for (const Columns seam : {Columns{355, 374}, Columns{520, 569}, Columns{740, 749}}) {
    const cv::Mat band = picture.colRange(seam.first, seam.last + 1);
    EXPECT_EQ(cv::countNonZero(band), 0) << "columns " << seam.first << "-" << seam.last;
  }
  // Every camera shows its own frame: its part is not black, and it differs
  // from its neighbour's ("CARD 1" against "CARD 2").
  const Columns cameras[] = {{0, 189}, {190, 354}, {375, 519}, {570, 739}};
  for (const Columns camera : cameras) {
    EXPECT_GT(cv::countNonZero(picture.colRange(camera.first, camera.last + 1)), 1000)
        << "columns " << camera.first << "-" << camera.last;
  }
  // Source columns 10-174 of cameras 0 and 1 land at 10-174 and 190-354.
  cv::Mat difference;
  cv::absdiff(picture.colRange(10, 175), picture.colRange(190, 355), difference);
  EXPECT_GT(cv::countNonZero(difference), 0);

  EXPECT_NE(run.out.find("Settings: " + (ProgramFolder() / "CardSetting.ini").string()),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("pictures fetched:  3 in 3 MergeImage calls (last: stitched 750 x 150)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("pictures written:  3"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("library messages:  0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("one MergeImage call: mean "), std::string::npos) << run.out;
  // One fetch per new frame of card 1, after every card converted its first:
  // three fetches, three frames of card 1 at least. The figures come from the
  // library, not from the simulator.
  EXPECT_GE(run.card(1).converted, 3) << run.out;
  EXPECT_GE(run.card(1).pictureFrame, 3) << run.out;
  for (int card = 1; card <= 4; ++card) {
    EXPECT_GE(run.card(card).converted, 1) << run.out;
    EXPECT_EQ(run.card(card).lost, 0) << run.out;
  }
}

TEST_F(Grab1, WritesEveryNthFetchOrNone) {
  std::vector<std::string> args = ShortRun(5);
  args[7] = "2";  // --every 2: fetches 0, 2 and 4
  GrabResult run = Run(args);
  ASSERT_EQ(run.code, kExitFine) << run.out << run.err;
  EXPECT_EQ(FrameNumbers("stitched").size(), 3u) << ::testing::PrintToString(Files(pictures_));
  EXPECT_EQ(Files(pictures_).size(), 3u);

  fs::remove_all(pictures_);
  args[7] = "0";
  run = Run(args);
  ASSERT_EQ(run.code, kExitFine) << run.out << run.err;
  EXPECT_FALSE(fs::exists(pictures_));
  EXPECT_NE(run.out.find("pictures fetched:  5"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("none written"), std::string::npos) << run.out;
}

TEST_F(Grab1, ReplaysAPictureFileOnTheCardItNames) {
  const fs::path source = folder_ / "flat.png";
  ASSERT_TRUE(cv::imwrite(source.string(), cv::Mat(576, 768, CV_8UC1, cv::Scalar(200))));
  std::vector<std::string> args = ShortRun(2);
  args.insert(args.end(), {"--source", "1=" + source.string()});
  const GrabResult run = Run(args);
  ASSERT_EQ(run.code, kExitFine) << run.out << run.err;
  const cv::Mat picture = Read(LastFile("stitched"));
  ASSERT_FALSE(picture.empty());
  double low, high;
  cv::minMaxLoc(picture.colRange(0, 190), &low, &high);
  EXPECT_NEAR(low, 200, 3);
  EXPECT_NEAR(high, 200, 3);
  cv::minMaxLoc(picture.colRange(190, 355), &low, &high);
  EXPECT_GT(high - low, 100) << "card 2 still shows the test pattern";
}

// A --source the simulator refuses says why: the reason is known, so the
// message is not a guess between a card and a picture.
TEST_F(Grab1, ASourceThatCannotBeUsedSaysWhy) {
  const fs::path flat = folder_ / "flat.png";
  ASSERT_TRUE(cv::imwrite(flat.string(), cv::Mat(8, 8, CV_8UC1, cv::Scalar(200))));
  fs::create_directories(folder_ / "empty");
  const struct {
    std::string source;
    std::string said;
  } kCases[] = {
      {"1=" + (folder_ / "holiday.png").string(),
       "--source 1=" + (folder_ / "holiday.png").string() + ": there is no file or folder " +
           (folder_ / "holiday.png").string()},
      {"2=" + (folder_ / "empty").string(), "the folder " + (folder_ / "empty").string() +
                                                " holds no files"},
      {"7=" + flat.string(), "card 7 does not exist: the simulator has 4 cards (--cards N"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> args = ShortRun(1);
    args.insert(args.end(), {"--source", c.source});
    const GrabResult run = Run(args);
    EXPECT_EQ(run.code, kExitError);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("or nothing there"), std::string::npos) << run.err;
  }
}

// The progress line: fetches of the asked number, then each card with its
// frame rate and lost frames.
TEST_F(Grab1, ShowsProgressOnOneLineOnATerminalAndPlainLinesOtherwise) {
  const std::regex cards(
      "fetched 2 of 2, [0-9.]+ s \\| card 1: [0-9.]+ frames/s, 0 lost \\| card 2: [0-9.]+ "
      "frames/s, 0 lost \\| card 3: [0-9.]+ frames/s, 0 lost \\| card 4: [0-9.]+ frames/s, 0 "
      "lost\n");
  GrabResult run = Run(ShortRun(2), /*terminal=*/true);
  ASSERT_EQ(run.code, kExitFine) << run.err;
  EXPECT_NE(run.out.find("\r\033[Kfetched 2 of 2, "), std::string::npos) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, cards)) << run.out;

  run = Run(ShortRun(2), /*terminal=*/false);
  ASSERT_EQ(run.code, kExitFine) << run.err;
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_NE(run.out.find("\nfetched 2 of 2, "), std::string::npos) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, cards)) << run.out;

  // A timed run counts without a total; its cards show a rate near --fps.
  run = Run({"--cards", "4", "--fps", "50", "--seconds", "1.5", "--every", "0"});
  ASSERT_EQ(run.code, kExitFine) << run.err;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(
      run.out, match, std::regex("\nfetched [0-9]+, [0-9.]+ s \\| card 1: ([0-9.]+) frames/s")))
      << run.out;
  EXPECT_NEAR(std::stod(match[1]), 50, 15) << run.out;
}

TEST_F(Grab1, SaysWhenTheSettingsGiveNoPicture) {
  CardParam param = FourCamerasWithSeams();
  param.cameraCount = 0;  // no camera opened, no stitched picture
  ASSERT_EQ(SetCardParam(param), 1);
  const GrabResult run = Run(ShortRun(2));
  EXPECT_EQ(run.code, kExitProblems);
  EXPECT_NE(run.out.find("cards in use:      none"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("No picture was fetched: see the messages above, and the settings in " +
                         (ProgramFolder() / "CardSetting.ini").string()),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(Files(pictures_).empty());
}

// Cards that give no frames are named at once, with their device and what
// their status tells; a run in which none converts ends within about a
// second (the test's time limit catches a hang), with exit code 1 and the
// reason.
struct SilentCase {
  const char* name;
  void (*prepare)();              ///< the simulated cards, before a run without --cards
  std::vector<std::string> told;  ///< on standard error, in order
  const char* said;               ///< on standard output
  bool fetched;                   ///< the run went on with the other cards
};

void FourCards(double fps) {
  CGSimReset(4);
  CGSimSetTraceEnabled(0);
  CGSimSetFrameRate(fps);
}

TEST_F(Grab1, NamesTheCardsThatGiveNoFrames) {
  const SilentCase cases[] = {
      {"no card gives frames",
       [] { FourCards(0); },
       {"vessaro1-grab: card 1 (simulated card 1): no frame in 1 s; no signal?",
        "vessaro1-grab: card 4 (simulated card 4): no frame in 1 s; no signal?"},
       "No picture was fetched: no card in use gave a frame within a second, so there is "
       "nothing to capture. The simulated cards are stopped: give --fps a rate above 0.",
       false},
      {"no card there",
       [] {
         CGSimReset(0);
         CGSimSetTraceEnabled(0);
         CGSimSetFrameRate(100);
       },
       {"vessaro1-grab: card 1: failed to start"},
       "nothing to capture. No card could be opened or started: see the messages above.",
       false},
      {"card 2 unplugged",
       [] {
         FourCards(100);
         CGSimRemoveCard(2);
       },
       {"vessaro1-grab: card 2 (simulated card 2): "},
       "pictures fetched:  3 in 3 MergeImage calls",
       true},
      {"card 3 without signal",
       [] {
         FourCards(100);
         CGSimSetSignal(3, 0);
       },
       {"vessaro1-grab: card 3 (simulated card 3): no signal on its input, its frames are "
        "black: check the camera and its cable"},
       "frames/s, 0 lost, NO SIGNAL | card 4: ",  // black frames still come
       true},
  };
  for (const SilentCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(pictures_);
    c.prepare();
    const GrabResult run =
        Run({"--frames", "3", "--every", "1", "--out", pictures_.string()}, false);
    size_t at = 0;
    for (const std::string& line : c.told) {
      at = run.err.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << "\n" << run.err;
    }
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    EXPECT_EQ(run.code, kExitProblems);
    if (c.fetched) {
      EXPECT_EQ(FrameNumbers("stitched").size(), 3u) << run.out;
    } else {
      EXPECT_TRUE(Files(pictures_).empty());
      EXPECT_EQ(run.out.find("Summary"), std::string::npos) << run.out;
    }
  }
}

TEST_F(Grab1, InForceLineShowsTheCamerasTheLibraryUses) {
  CardParam param = FourCamerasWithSeams();
  param.cameraCount = 9;  // the library uses 4, and says so
  ASSERT_EQ(SetCardParam(param), 1);
  const GrabResult run = Run(ShortRun(1));
  EXPECT_NE(run.out.find("In force: 4 camera(s) (the file says 9) of 200 x 150"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("library messages:  1"), std::string::npos) << run.out << run.err;
}

TEST_F(Grab1, SettingsOptionReadsAnotherFolderAndAMissingOneIsRefused) {
  const fs::path other = folder_ / "other-settings";
  fs::create_directories(other);
  CardParam param = FourCamerasWithSeams();
  param.cameraCount = 3;
  ASSERT_EQ(VessaroSetSettingsFolder(other.c_str()), 1);
  ASSERT_EQ(SetCardParam(param), 1);
  VessaroSetSettingsFolder(nullptr);
  std::vector<std::string> args = ShortRun(1);
  args.insert(args.end(), {"--settings", other.string()});
  GrabResult run = Run(args);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Settings: " + (other / "CardSetting.ini").string()), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("In force: 3 camera(s)"), std::string::npos) << run.out;
  VessaroSetSettingsFolder(nullptr);  // back to the program's folder for the other tests

  args = ShortRun(1);
  args.insert(args.end(), {"--settings", (folder_ / "missing").string()});
  run = Run(args);
  EXPECT_EQ(run.code, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("--settings " + (folder_ / "missing").string()), std::string::npos)
      << run.err;
}

// Settings files that cannot be read: the run finishes (a FIFO would hang a
// plain open for ever; the test program's time limit catches that), the user
// reads one warning naming the file and what is in its place, and the demo
// goes on with the defaults.
TEST_F(Grab1, UnreadableSettingsAreToldOnceAndTheRunFinishes) {
  const fs::path settings = ProgramFolder() / "CardSetting.ini";
  const std::pair<const char*, const char*> cases[] = {
      {"a folder", "it is a folder, not a regular file"},
      {"a FIFO", "it is a FIFO (named pipe), not a regular file"}};
  for (const auto& [what, reason] : cases) {
    SCOPED_TRACE(what);
    fs::remove_all(settings);
    if (std::string(what) == "a folder") {
      fs::create_directory(settings);
    } else {
      ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    }
    const GrabResult run = Run(ShortRun(2));
    EXPECT_EQ(run.code, kExitProblems) << run.out << run.err;
    EXPECT_NE(run.out.find("library messages:  1"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("Cannot read the settings file " + settings.string() + ": " + reason),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("In force: the defaults, 2 camera(s) of 400 x 300"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("pictures fetched:  2"), std::string::npos) << run.out;
    EXPECT_EQ(fs::symlink_status(settings).type(),
              std::string(what) == "a folder" ? fs::file_type::directory : fs::file_type::fifo)
        << "left as it was";
    // Every case runs the demo in this one process, where the library
    // remembers what it told; a good read makes it forget.
    CardParam reset;
    fs::remove_all(settings);
    GetCardParam(reset);  // a good read: the library forgets what it told
  }
  ASSERT_EQ(SetCardParam(FourCamerasWithSeams()), 1);
}

class Grab1Usage : public GrabTest,
                   public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Grab1Usage, IsRefusedBeforeAnythingRuns) {
  std::vector<std::string> args = GetParam();
  for (std::string& arg : args)
    if (arg == "FILE") arg = (folder_ / "file").string();
  std::ofstream(folder_ / "file") << "x";
  const GrabResult run = Run(args);
  EXPECT_EQ(run.code, kExitError);
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(run.out.find("Summary"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Options, Grab1Usage,
    ::testing::Values(
        std::vector<std::string>{"--frames", "3", "--seconds", "1"},
        std::vector<std::string>{"--frames", "0"}, std::vector<std::string>{"--every", "-1"},
        std::vector<std::string>{"--cards", "17"}, std::vector<std::string>{"--fps", "-5"},
        std::vector<std::string>{"--source", "picture.png"},
        std::vector<std::string>{"--source", "0=picture.png"},
        std::vector<std::string>{"--source", "1=/no/such/picture.png"},
        std::vector<std::string>{"--out", "FILE", "--frames", "1"},
        std::vector<std::string>{"--snapshot", "a.png", "--frames", "2"},
        std::vector<std::string>{"--snapshot", "--every", "2"},
        std::vector<std::string>{"--snapshot", "picture.nosuchformat"},
        std::vector<std::string>{"--snapshot", "picture"}, std::vector<std::string>{"--unknown"}));

}  // namespace
}  // namespace vessaro::grab::testing
