// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation<Library>, the one adapter every program hosts a generation
// through, over the simulated cards: the settings rule as it opens, the
// other generation refused, the picture calls of every channel at once while
// the owner reloads, pictures into the caller's memory, and the waits.
// Built once per generation (VESSARO_TEST_GENERATION); one generation per
// program.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <vessaro/CGSim.h>

#include VESSARO_TEST_TRAITS  // "Generation1.h" or "Generation2.h"
#include "TestFiles.h"

namespace vessaro::host {
namespace {

namespace fs = std::filesystem;

constexpr int kGeneration = VESSARO_TEST_GENERATION;
using Library = VESSARO_TEST_LIBRARY;  // Vessaro or CVessaro
using Adapter = Generation<Library>;
const GenerationInfo& Info() { return GenerationTraits<Library>::Info(); }

/// Two channels of 32 x 24 grey, as generation 2 reads them; generation 1
/// makes its defaults (two cameras of 400 x 300 grey) where it is told.
constexpr const char* kCardConfig =
    "<?xml version=\"1.0\"?>\n<Config><CardParam><CardType>qp</CardType><VideoFormat>5"
    "</VideoFormat><VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>"
    "<Capture><ImageSize width=\"32\" height=\"24\"/><ImageParam brightness=\"128\" "
    "contrast=\"128\" hue=\"128\" saturation=\"128\"/><Crop left=\"0\" right=\"0\" top=\"0\" "
    "bottom=\"0\"/><Rotate>3</Rotate></Capture>"
    "<Capture><ImageSize width=\"32\" height=\"24\"/><ImageParam brightness=\"128\" "
    "contrast=\"128\" hue=\"128\" saturation=\"128\"/><Crop left=\"0\" right=\"0\" top=\"0\" "
    "bottom=\"0\"/><Rotate>3</Rotate></Capture></Config>\n";

class GenerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGSimReset(4);
    CGSimSetTraceEnabled(0);
    CGSimSetFrameRate(0);  // frames only when delivered
    root_ = testing::FreshTestFolder(fs::temp_directory_path() / "vessaro-host");
    settings_ = root_ / "settings";
    fs::create_directories(settings_);
    if (kGeneration == 2) testing::WriteFile(settings_ / Info().settingsFileName, kCardConfig);
    ::unsetenv("VESSARO_SETTINGS_DIR");
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VESSARO_SETTINGS_DIR");
    fs::remove_all(root_);
  }

  std::unique_ptr<Adapter> Open(const std::string& folder, OpenProblem& problem) {
    CaptureOptions options;
    options.settingsDir = folder;
    options.holder = "the test";
    return Adapter::Open(options, problem);
  }
  std::unique_ptr<Adapter> Open() {
    OpenProblem problem;
    std::unique_ptr<Adapter> capture = Open(settings_.string(), problem);
    EXPECT_NE(capture, nullptr) << problem.text;
    return capture;
  }

  fs::path root_;
  fs::path settings_;
};

TEST_F(GenerationTest, OpensWhereTheSettingsRuleSays) {
  Open();  // generation 1 writes its defaults into the folder
  const fs::path user = root_ / "config" / "vessaro";
  fs::create_directories(user);
  fs::copy(settings_, user, fs::copy_options::recursive);
  const fs::path environment = root_ / "environment";
  fs::create_directories(environment);
  fs::copy(settings_, environment, fs::copy_options::recursive);
  struct Case {
    const char* name;
    std::string chosen;
    std::string variable;
    SettingsSource source;
    fs::path folder;
  };
  const Case cases[] = {
      {"the explicit choice", settings_.string(), environment.string(), SettingsSource::kChosen,
       settings_},
      {"the variable", "", environment.string(), SettingsSource::kEnvironment, environment},
      {"the user's folder", "", "", SettingsSource::kUser, user},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.variable.empty()) {
      ::unsetenv("VESSARO_SETTINGS_DIR");
    } else {
      ::setenv("VESSARO_SETTINGS_DIR", c.variable.c_str(), 1);
    }
    OpenProblem problem;
    std::unique_ptr<Adapter> capture = Open(c.chosen, problem);
    ASSERT_NE(capture, nullptr) << problem.text;
    EXPECT_EQ(capture->settings().source, c.source);
    EXPECT_EQ(capture->settingsFile(), c.folder / Info().settingsFileName);
    ASSERT_TRUE(capture->Start());
    EXPECT_EQ(capture->ChannelsInUse(), 2);
  }
}

TEST_F(GenerationTest, SaysWhyItCannotOpen) {
  OpenProblem problem;
  EXPECT_EQ(Open((root_ / "missing").string(), problem), nullptr);
  EXPECT_EQ(problem.kind, OpenProblem::Kind::kFolderRefused);
  EXPECT_EQ(problem.text, "--settings " + (root_ / "missing").string() +
                              ": it is not an existing folder");

  // No place of the rule holds the file (unless this machine's system
  // folder does).
  if (!fs::exists(SystemSettingsFolder() / Info().settingsFileName)) {
    EXPECT_EQ(Open("", problem), nullptr);
    EXPECT_EQ(problem.kind, OpenProblem::Kind::kNoSettings);
    EXPECT_EQ(problem.text.rfind(std::string("no ") + Info().settingsFileName + " in " +
                                     (root_ / "config" / "vessaro").string() + ", ",
                                 0),
              0u)
        << problem.text;
  }

  // The other generation holds the cards.
  GenerationClaim other;
  std::string refusal;
  ASSERT_TRUE(GenerationClaim::Take(3 - kGeneration, "the other generation's test", other,
                                    refusal));
  EXPECT_EQ(Open(settings_.string(), problem), nullptr);
  EXPECT_EQ(problem.kind, OpenProblem::Kind::kOtherGeneration);
  EXPECT_EQ(problem.text.rfind("the other generation's test holds the cards", 0), 0u);
  other = GenerationClaim();
  EXPECT_NE(Open(), nullptr);
}

// A picture of the caller's is refilled where the generation can, and
// CopyPicture puts the same bytes into the caller's memory, leaving the
// padding of its rows alone.
TEST_F(GenerationTest, PicturesIntoTheCallersMemory) {
  std::unique_ptr<Adapter> capture = Open();
  ASSERT_TRUE(capture->Start());
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  PictureFormat format;
  std::string problem;
  ASSERT_TRUE(capture->Format(0, format, problem)) << problem;
  const PictureFormat expected =
      kGeneration == 1 ? PictureFormat{800, 300, 1} : PictureFormat{32, 24, 1};
  EXPECT_TRUE(format == expected) << format.width << " x " << format.height;

  IplImage* picture = nullptr;
  VessaroFrameInfo info{};
  ASSERT_TRUE(capture->TakePicture(0, picture, info));
  EXPECT_EQ(info.frameNumber, 1);
  const IplImage* first = picture;
  ASSERT_TRUE(capture->TakePicture(0, picture, info));
  if (kGeneration == 2) {
    EXPECT_EQ(picture, first) << "refilled in place";
  }

  const size_t stride = format.stride() + 8;
  std::vector<uint8_t> bytes(stride * format.height, 0xAB);
  ASSERT_TRUE(capture->CopyPicture(0, format, bytes.data(), stride, info));
  for (int y = 0; y < format.height; ++y) {
    ASSERT_EQ(std::memcmp(bytes.data() + stride * y, picture->imageData + picture->widthStep * y,
                          static_cast<size_t>(format.width)),
              0)
        << "row " << y;
    EXPECT_EQ(bytes[stride * y + stride - 1], 0xAB) << "row " << y;
  }
  PictureFormat other = format;
  other.width += 2;
  std::fill(bytes.begin(), bytes.end(), 0xAB);
  EXPECT_FALSE(capture->CopyPicture(0, other, bytes.data(), stride, info));
  EXPECT_EQ(bytes[0], 0xAB) << "untouched";
  EXPECT_FALSE(capture->CopyPicture(0, format, bytes.data(), format.width - 1, info));
  EXPECT_FALSE(capture->TakePicture(kChannels, picture, info));
  cvReleaseImage(&picture);

  std::vector<IplImage*> pictures;
  capture->TakePictures(pictures);
  EXPECT_EQ(pictures.size(), kGeneration == 1 ? 1u : 2u);
  for (IplImage*& each : pictures) cvReleaseImage(&each);
}

// Each channel's pictures from a thread of its own while frames come, and
// the owner reloads the settings meanwhile: ThreadSanitizer checks the locks.
TEST_F(GenerationTest, PicturesOfEveryChannelAtOnceWhileTheOwnerReloads) {
  std::unique_ptr<Adapter> capture = Open();
  ASSERT_TRUE(capture->Start());
  CGSimSetFrameRate(200);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int channel = 0; channel < 2; ++channel) {
    threads.emplace_back([&, channel] {
      PictureFormat format;
      std::string problem;
      if (!capture->Format(channel, format, problem)) {
        ++failures;
        return;
      }
      std::vector<uint8_t> bytes(format.size());
      IplImage* picture = nullptr;
      for (int i = 0; i < 40 || !done; ++i) {
        VessaroFrameInfo info{};
        if (!capture->TakePicture(channel, picture, info) ||
            !capture->CopyPicture(channel, format, bytes.data(), format.stride(), info))
          ++failures;
      }
      cvReleaseImage(&picture);
    });
  }
  for (int i = 0; i < 3; ++i) {
    capture->Reload();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  done = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

// Stop ends a wait on another thread at once; a cancel token ends one wait.
TEST_F(GenerationTest, StopAndCancelEndWaits) {
  std::unique_ptr<Adapter> capture = Open();
  ASSERT_TRUE(capture->Start());
  VessaroWaitCancel cancel;
  bool cancelled = true;
  std::thread waiter([&] {
    VessaroFrameInfo info{};
    cancelled = capture->WaitFrame(0, -1, -1, info, &cancel);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  cancel.Cancel();
  waiter.join();
  EXPECT_FALSE(cancelled);

  bool stopped = true;
  std::thread other([&] {
    VessaroFrameInfo info{};
    stopped = capture->WaitFrame(1, -1, -1, info, nullptr);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  capture->Stop();
  other.join();
  EXPECT_FALSE(stopped);
  EXPECT_FALSE(capture->Capturing());
  VessaroChannelStatus status{};
  ASSERT_TRUE(capture->ChannelStatus(1, status));
  EXPECT_EQ(status.state, VESSARO_CHANNEL_STOPPED);
}

}  // namespace
}  // namespace vessaro::host
