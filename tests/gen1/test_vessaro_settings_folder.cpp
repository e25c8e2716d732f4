// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation 1 in a settings folder of the host's choosing: the capture
// object, GetCardParam and SetCardParam all read and write CardSetting.ini
// there, and every message names that file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vessaro/CGSim.h>
#include <vessaro/SettingsFolder.h>
#include <vessaro/Vessaro.h>

#include "CardSettingFile.h"
#include "ChannelLimits.h"
#include "HostPath.h"
#include "MessageBox.h"
#include "MessageRecorder.h"
#include "ReadOnlyFolder.h"
#include "SettingsLocation.h"
#include "TestFiles.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace vessaro {
namespace {

// The two ways a test can choose the settings folder: the environment variable named by
// boundary::kSettingsFolderVariable, or a call to VessaroSetSettingsFolder.
enum class ChosenBy { kVariable, kCall };

// Every TEST_P of this fixture runs once for each ChosenBy value, so each check must hold for both
// ways of choosing the folder.
class Gen1SettingsFolderTest : public ::testing::TestWithParam<ChosenBy> {
 protected:
  void SetUp() override {
    CGSimReset(kMaxChannels);
    ::unsetenv(boundary::kSettingsFolderVariable);
    // Drops any folder chosen by an earlier call. The call must answer 1 here; the test further
    // down shows it answers 0 while a capture object lives.
    ASSERT_EQ(VessaroSetSettingsFolder(nullptr), 1);
    // The test's own folder beside the executable, made afresh for each test. TearDown removes it
    // along with everything in it.
    folder_ = testing::FreshTestFolder(fs::path(win32::HostExecutableDirectory()) / "work");
    beside_ = fs::path(win32::HostExecutableDirectory()) / kCardSettingFileName;
    // Any CardSetting.ini left beside the executable is removed, so a test can tell whether the
    // code fell back to that place.
    fs::remove(beside_);
  }
  void TearDown() override {
    ::unsetenv(boundary::kSettingsFolderVariable);
    // Both ways of choosing are undone, so the next test starts with no folder chosen.
    VessaroSetSettingsFolder(nullptr);
    fs::remove(beside_);
    fs::remove_all(folder_);
  }
  /// Makes `folder` the settings folder the way the test's parameter says.
  static void Choose(const fs::path& folder) {
    if (GetParam() == ChosenBy::kVariable) {
      ::setenv(boundary::kSettingsFolderVariable, folder.c_str(), 1);
    } else {
      ASSERT_EQ(VessaroSetSettingsFolder(folder.c_str()), 1);
    }
  }

  fs::path folder_;
  fs::path beside_;
  testing::MessageRecorder messages;
};

INSTANTIATE_TEST_SUITE_P(Both, Gen1SettingsFolderTest,
                         ::testing::Values(ChosenBy::kVariable, ChosenBy::kCall),
                         [](const auto& info) {
                           return info.param == ChosenBy::kVariable ? "Variable" : "Call";
                         });

TEST_P(Gen1SettingsFolderTest, TheObjectAndTheFreeFunctionsUseTheChosenFolderAndNothingBeside) {
  Choose(folder_);
  const fs::path file = folder_ / kCardSettingFileName;
  // The path already points into the chosen folder before any capture object exists.
  EXPECT_EQ(CardSettingFilePath(), file.string());
  {
    Vessaro vessaro;  // creates the missing file with the defaults, there
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(beside_));
  }
  CardParam param;
  param.cameraCount = 3;
  // SetCardParam also writes to the chosen folder's file. The check below shows nothing appears
  // beside the executable.
  ASSERT_EQ(SetCardParam(param), 1);
  CardParam read;
  ASSERT_EQ(GetCardParam(read), 1);
  EXPECT_EQ(read.cameraCount, 3);
  EXPECT_FALSE(fs::exists(beside_));
  // Cleared so that the count below sees only the next construction.
  CGSimClearTrace();
  {
    Vessaro vessaro;
    // Three BeginCGCard lines match the cameraCount of 3 written above, which the object could
    // only have taken from the folder's file.
    EXPECT_EQ(testing::TraceLinesStartingWith("BeginCGCard").size(), 3u)
        << "the folder's file was read";
  }
  EXPECT_TRUE(messages.messages().empty());
}

TEST_P(Gen1SettingsFolderTest, MessagesNameTheFileInForce) {
  Choose(folder_);
  const fs::path file = folder_ / kCardSettingFileName;
  // Settings the stitching cannot take, and later a folder where the file should be.
  CardParam param;
  param.mergeWidth[1] = -500;  // camera 2 lies over all of camera 1 and beyond
  ASSERT_EQ(SetCardParam(param), 1);
  {
    Vessaro vessaro;
    // Only messages under the settings caption are looked at here.
    const std::vector<testing::Message> notices = messages.withCaption(boundary::kCaptionSettings);
    ASSERT_FALSE(notices.empty());
    // rfind with position 0 checks that the text begins with the file's full path followed by the
    // complaint.
    EXPECT_EQ(notices.back().text.rfind(file.string() + ": the stitching settings do not fit", 0),
              0u)
        << notices.back().text;
  }
  fs::remove(file);
  // A folder with the file's name leaves a path that exists but cannot be read as a file.
  fs::create_directory(file);
  messages.clear();
  CardParam untouched;
  // GetCardParam fails and says so in exactly one message that names the path.
  EXPECT_EQ(GetCardParam(untouched), 0);
  const std::vector<testing::Message> notices = messages.messages();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].text.find(file.string()), std::string::npos) << notices[0].text;
}

TEST_P(Gen1SettingsFolderTest, WhileAnObjectLivesTheCallChangesNothingAfterwardsItIsAccepted) {
  // Lies inside folder_, so TearDown removes it too.
  const fs::path other = folder_ / "other";
  fs::create_directory(other);
  {
    auto vessaro = std::make_unique<Vessaro>();  // beside the executable
    EXPECT_TRUE(fs::exists(beside_));
    // While an object lives, both choosing a folder and clearing the choice are refused with 0.
    // Each refusal posts one settings message, hence the count of two below.
    EXPECT_EQ(VessaroSetSettingsFolder(other.c_str()), 0);
    EXPECT_EQ(VessaroSetSettingsFolder(nullptr), 0);
    ASSERT_EQ(messages.withCaption(boundary::kCaptionSettings).size(), 2u);
    vessaro->UpdateSetting();  // still the file beside the executable
    EXPECT_FALSE(fs::exists(other / kCardSettingFileName));
  }
  // Once the object is gone the choice is accepted, and the next object creates its file there.
  Choose(other);
  Vessaro vessaro;
  EXPECT_TRUE(fs::exists(other / kCardSettingFileName));
}

// A settings folder in which CardSetting.ini cannot be made or replaced: the
// box names the folder, and says "left as it was" only when there was a file.
TEST(Gen1SettingsFolderWriteTest,
     AFolderThatCannotBeWrittenIsNamedAtConstructionAndAtSetCardParam) {
  // Not parameterized: every case chooses its folder by call, with the variable unset so it cannot
  // take over.
  CGSimReset(kMaxChannels);
  ::unsetenv(boundary::kSettingsFolderVariable);
  const fs::path work =
      testing::FreshTestFolder(fs::path(win32::HostExecutableDirectory()) / "work");
  const std::string file = kCardSettingFileName;
  // Every expected text ends with this hint, which names the variable.
  const std::string hint = ", or choose another settings folder (VESSARO_SETTINGS_DIR).";
  const std::string notSaved = "The new settings were not saved. ";
  enum class Call { kConstruction, kSetCardParam };
  const struct {
    const char* name;
    Call call;
    const char* folder;  // "gone" is removed after it was chosen, "ro" is read-only
    bool hadFile;
    std::string said;  // {folder}: the folder's path, {reason}: the system's
  } kCases[] = {
      {"construction, folder gone", Call::kConstruction, "gone", false,
       "Cannot create the settings file {folder}/" + file +
           ": the folder {folder} does not exist. " + notSaved + "Create the folder" + hint},
      {"construction, read-only folder", Call::kConstruction, "ro", false,
       "Cannot create the settings file {folder}/" + file +
           ": the folder {folder} cannot be written ({reason}). " + notSaved +
           "Make the folder writable" + hint},
      {"SetCardParam, read-only folder, no file", Call::kSetCardParam, "ro", false,
       "Cannot create the settings file {folder}/" + file +
           ": the folder {folder} cannot be written ({reason}). " + notSaved +
           "Make the folder writable" + hint},
      {"SetCardParam, read-only folder, a file", Call::kSetCardParam, "ro", true,
       "Cannot write the settings file {folder}/" + file +
           ": the folder {folder} cannot be written ({reason}). The file was left as it was; the "
           "new settings "
           "were not saved. Make the folder writable" +
           hint},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = work / c.folder;
    fs::create_directories(folder);
    // The folder is chosen while it still exists, so the call is accepted; the "gone" case removes
    // the folder only afterwards.
    ASSERT_EQ(VessaroSetSettingsFolder(folder.c_str()), 1);
    std::map<std::string, std::string> files;
    if (c.hadFile) files[file] = "[x]\ny=1\n";
    std::unique_ptr<testing::ReadOnlyFolder> readOnly;
    if (std::string(c.folder) == "ro") {
      readOnly = std::make_unique<testing::ReadOnlyFolder>(folder, files);
      // ReadOnlyFolder reports through ok() whether it could make the folder read-only. If it
      // could not, the case cannot be set up and the rest of the test is skipped.
      if (!readOnly->ok()) GTEST_SKIP() << "root without the right to mount a tmpfs";
    } else {
      fs::remove_all(folder);
    }
    testing::MessageRecorder messages;
    if (c.call == Call::kConstruction) {
      Vessaro vessaro;
    } else {
      // SetCardParam answers 0 when the file cannot be written.
      EXPECT_EQ(SetCardParam(CardParam()), 0);
    }
    std::string said = c.said;
    // Replaces every occurrence of the mark. Moving past the inserted text stops a replacement
    // that itself contains the mark from being replaced again; in "{folder}/x: the folder
    // {folder}" both marks become the path.
    const auto put = [&said](const std::string& mark, const std::string& text) {
      for (size_t at = said.find(mark); at != std::string::npos; at = said.find(mark, at)) {
        said.replace(at, mark.size(), text);
        at += text.size();
      }
    };
    put("{folder}", folder.string());
    // The reason is the system's text for the error ReadOnlyFolder recorded; only the read-only
    // cases have one.
    if (readOnly) put("{reason}", std::strerror(readOnly->error()));
    const std::vector<testing::Message> boxes = messages.withCaption(boundary::kCaptionSettings);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, said);
    if (c.hadFile) {
      EXPECT_EQ(testing::ReadFile(folder / file), "[x]\ny=1\n");
    }
    // The folder is released before the choice is cleared, so the next case starts with neither.
    readOnly.reset();
    ASSERT_EQ(VessaroSetSettingsFolder(nullptr), 1);
  }
  fs::remove_all(work);
}

// A variable naming no folder: nothing is read or created, neither there nor
// beside the executable, and the message names the variable.
TEST(Gen1SettingsVariableTest, NamingNoFolderCreatesNothingAndSaysWhichVariable) {
  CGSimReset(kMaxChannels);
  testing::MessageRecorder messages;
  const fs::path beside = fs::path(win32::HostExecutableDirectory()) / kCardSettingFileName;
  fs::remove(beside);
  // This folder is never made, so the variable names a path that does not exist.
  const fs::path missing = fs::path(win32::HostExecutableDirectory()) / "no-such-folder";
  ::setenv(boundary::kSettingsFolderVariable, missing.c_str(), 1);
  {
    Vessaro vessaro;
    // InitCard and UpdateSetting are called as well, to show that neither creates a file nor
    // repeats the notice.
    vessaro.InitCard();
    vessaro.UpdateSetting();
  }
  ::unsetenv(boundary::kSettingsFolderVariable);
  // Nothing was created beside the executable as a fallback, and the missing folder was not made
  // either.
  EXPECT_FALSE(fs::exists(beside));
  EXPECT_FALSE(fs::exists(missing));
  const std::vector<testing::Message> notices = messages.withCaption(boundary::kCaptionSettings);
  ASSERT_EQ(notices.size(), 1u) << "told once, not again at UpdateSetting";
  EXPECT_NE(notices[0].text.find("Cannot find the settings file CardSetting.ini: "
                                 "VESSARO_SETTINGS_DIR names \"" +
                                 missing.string() + "\", which is not an existing folder"),
            std::string::npos)
      << notices[0].text;
}

}  // namespace
}  // namespace vessaro
