// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation 2 in a settings folder of the host's choosing: the capture
// object reads CardConfig.xml there, and every message names that file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <vessaro/CGVideo.h>
#include <vessaro/SettingsFolder.h>

#include "CardConfig.h"
#include "Gen2Fixture.h"
#include "MessageBox.h"
#include "MessageRecorder.h"
#include "SettingsLocation.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace vessaro {
namespace {

enum class ChosenBy { kVariable, kCall };

// Fixture for each way of choosing a folder: every test begins with no folder chosen, a fresh work
// folder, and no CardConfig.xml beside the executable, so nothing left by another test can be read
// by mistake.
class Gen2SettingsFolderTest : public ::testing::TestWithParam<ChosenBy> {
 protected:
  // The simulator is reset before anything else so trace lines and frames from earlier tests do
  // not count here.
  void SetUp() override {
    CGSimReset(kMaxChannels);
    ::unsetenv(boundary::kSettingsFolderVariable);
    // The call accepts nullptr (returns 1) here because no CVessaro object is alive yet; while one
    // lives the same call returns 0, as the third test shows.
    ASSERT_EQ(VessaroSetSettingsFolder(nullptr), 1);
    folder_ = testing::FreshTestFolder(fs::path(win32::HostExecutableDirectory()) / "work");
    beside_ = fs::path(win32::HostExecutableDirectory()) / kCardConfigFileName;
    fs::remove(beside_);
  }
  // Both ways of choosing are undone and both files deleted, whichever way the parameter used.
  void TearDown() override {
    ::unsetenv(boundary::kSettingsFolderVariable);
    VessaroSetSettingsFolder(nullptr);
    fs::remove(beside_);
    fs::remove_all(folder_);
  }
  // The call must be accepted, so Choose may only run while no CVessaro object exists.
  static void Choose(const fs::path& folder) {
    if (GetParam() == ChosenBy::kVariable) {
      ::setenv(boundary::kSettingsFolderVariable, folder.c_str(), 1);
    } else {
      ASSERT_EQ(VessaroSetSettingsFolder(folder.c_str()), 1);
    }
  }
  // Writes `channels` identical 64x48 channels; the channel count is what the tests read back, as
  // one BeginCGCard trace line per channel.
  static void WriteConfigIn(const fs::path& folder, int channels) {
    testing::WriteFile(
        folder / kCardConfigFileName,
        CardConfigXml(std::vector<ChannelXml>(channels, Sized(64, 48)), VIDEO_FORMAT_ALL8));
  }

  fs::path folder_;
  fs::path beside_;
  testing::MessageRecorder messages;
};

// Runs each TEST_P twice, once per ChosenBy value, with "Variable" or "Call" in the test name.
INSTANTIATE_TEST_SUITE_P(Both, Gen2SettingsFolderTest,
                         ::testing::Values(ChosenBy::kVariable, ChosenBy::kCall),
                         [](const auto& info) {
                           return info.param == ChosenBy::kVariable ? "Variable" : "Call";
                         });

TEST_P(Gen2SettingsFolderTest, TheObjectReadsTheChosenFolderNotTheOneBeside) {
  // One channel beside the executable and three in the chosen folder, so the BeginCGCard count
  // tells which file was read.
  WriteConfigIn(fs::path(win32::HostExecutableDirectory()), 1);
  WriteConfigIn(folder_, 3);
  Choose(folder_);
  // The path as opened joins folder and name with two separators; the second test shows that
  // messages print only one.
  EXPECT_EQ(CardConfigFilePath(), folder_.string() + "//" + kCardConfigFileName);
  {
    CVessaro object;
    EXPECT_EQ(testing::TraceLinesStartingWith("BeginCGCard").size(), 3u);
    WriteConfigIn(folder_, 2);
    object.UpdateSetting();  // reads the same file again
    // The trace is not cleared between the two reads: 3 from construction plus 2 from the reload
    // gives 5.
    EXPECT_EQ(testing::TraceLinesStartingWith("BeginCGCard").size(), 5u);
  }
  EXPECT_TRUE(messages.messages().empty());
  // Going back: the file beside the executable again.
  ::unsetenv(boundary::kSettingsFolderVariable);
  // An empty string is also accepted and, with the variable unset, leads back to the file beside
  // the executable.
  ASSERT_EQ(VessaroSetSettingsFolder(""), 1);
  CGSimClearTrace();
  CVessaro object;
  // One line, from the one-channel file beside the executable.
  EXPECT_EQ(testing::TraceLinesStartingWith("BeginCGCard").size(), 1u);
}

TEST_P(Gen2SettingsFolderTest, MessagesNameTheFileInForce) {
  Choose(folder_);
  // Opened as "folder//CardConfig.xml", printed with one separator.
  const std::string file = folder_.string() + "/" + kCardConfigFileName;
  {
    // The chosen folder has no CardConfig.xml, so exactly one error box is expected, naming the
    // path with a single separator.
    CVessaro object;  // no file there
    const std::vector<testing::Message> boxes = messages.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, boundary::kCaptionErrorMessage);
    EXPECT_NE(boxes[0].text.find(file), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find("//"), std::string::npos) << boxes[0].text;
  }
  // A notice of the loader names the file too.
  ChannelXml turned = Sized(64, 48);
  // A turn value of 7 makes the loader show a settings notice; it must carry the same
  // single-separator path.
  turned.rotate = 7;
  testing::WriteFile(folder_ / kCardConfigFileName, CardConfigXml({turned}, VIDEO_FORMAT_ALL8));
  // Cleared so only this construction's messages are counted.
  messages.clear();
  CVessaro object;
  const std::vector<testing::Message> notices = messages.withCaption(boundary::kCaptionSettings);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].text.find(file), std::string::npos) << notices[0].text;
  EXPECT_EQ(notices[0].text.find("//"), std::string::npos) << notices[0].text;
}

TEST_P(Gen2SettingsFolderTest, WhileAnObjectLivesTheCallChangesNothingAfterwardsItIsAccepted) {
  WriteConfigIn(folder_, 2);
  {
    CVessaro first;  // no file beside the executable: unconfigured, but alive
    CVessaro second;
    // While any object lives, a folder and nullptr are both refused with 0, and each refusal shows
    // one settings notice, hence 2.
    EXPECT_EQ(VessaroSetSettingsFolder(folder_.c_str()), 0);
    EXPECT_EQ(VessaroSetSettingsFolder(nullptr), 0);
    EXPECT_EQ(messages.withCaption(boundary::kCaptionSettings).size(), 2u);
  }
  // Both objects are gone now, so either way of choosing takes effect and the folder's two-channel
  // file is read.
  Choose(folder_);
  CGSimClearTrace();
  CVessaro object;
  EXPECT_EQ(testing::TraceLinesStartingWith("BeginCGCard").size(), 2u);
}

TEST(Gen2SettingsVariableTest, NamingNoFolderOpensNothingAndSaysWhichVariable) {
  CGSimReset(kMaxChannels);
  testing::MessageRecorder messages;
  const fs::path missing = fs::path(win32::HostExecutableDirectory()) / "no-such-folder";
  // A valid file beside the executable proves that a missing chosen folder does not fall back to
  // it.
  testing::WriteFile(fs::path(win32::HostExecutableDirectory()) / kCardConfigFileName,
                     CardConfigXml({Sized(64, 48)}, VIDEO_FORMAT_ALL8));
  ::setenv(boundary::kSettingsFolderVariable, missing.c_str(), 1);
  {
    CVessaro object;
    EXPECT_EQ(object.QueryCardStatus(), CardStopped);
    EXPECT_TRUE(testing::TraceLinesStartingWith("BeginCGCard").empty())
        << "never the file beside the executable instead";
  }
  ::unsetenv(boundary::kSettingsFolderVariable);
  // This plain TEST has no TearDown, so it removes its own file.
  fs::remove(fs::path(win32::HostExecutableDirectory()) / kCardConfigFileName);
  const std::vector<testing::Message> boxes = messages.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("cannot find CardConfig.xml: VESSARO_SETTINGS_DIR names \"" +
                               missing.string() + "\", which is not an existing folder"),
            std::string::npos)
      << boxes[0].text;
}

}  // namespace
}  // namespace vessaro
