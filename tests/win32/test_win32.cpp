// The host executable's folder and the message box stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <vessaro/MessageHandler.h>

#include "HostPath.h"
#include "MessageBox.h"

namespace fs = std::filesystem;

namespace {

TEST(HostPathTest, HostDirectoryIsTheTestProgramsFolderWhateverTheCurrentFolder) {
  const std::string expected = fs::canonical(VESSARO_TEST_PROGRAM_DIR).string();
  EXPECT_EQ(vessaro::win32::HostExecutableDirectory(), expected);

  const fs::path current = fs::current_path();
  fs::current_path(fs::temp_directory_path());
  EXPECT_EQ(vessaro::win32::HostExecutableDirectory(), expected);
  EXPECT_EQ(vessaro::win32::HostFilePath("CardSetting.ini"), expected + "/CardSetting.ini");
  fs::current_path(current);
}

TEST(HostPathTest, WithoutProcTheFolderIsUnknownAndSaysWhyNeverTheRoot) {
  const fs::path missing = fs::temp_directory_path() / "vessaro-no-proc" / "self" / "exe";
  vessaro::win32::SetExecutableLinkForTesting(missing.string());
  const vessaro::win32::HostLocation location = vessaro::win32::FindHostExecutable();
  EXPECT_EQ(location.directory, "");
  EXPECT_EQ(location.problem, "the folder of the host executable cannot be told (reading " +
                                  missing.string() + ": No such file or directory)");
  EXPECT_EQ(vessaro::win32::HostExecutableDirectory(), "");
  EXPECT_EQ(vessaro::win32::HostFilePath("CardSetting.ini"), "") << "not /CardSetting.ini";

  vessaro::win32::SetExecutableLinkForTesting("");
  EXPECT_EQ(vessaro::win32::FindHostExecutable().directory,
            fs::canonical(VESSARO_TEST_PROGRAM_DIR).string());
  EXPECT_EQ(vessaro::win32::FindHostExecutable().problem, "");
}

struct Box {
  std::string caption;
  std::string text;
};
std::vector<Box> gBoxes;  // test thread only

void recordBox(const char* caption, const char* text) { gBoxes.push_back({caption, text}); }

TEST(MessageBoxTest, HandlerGetsCaptionAndTextAndNullRestoresStandardError) {
  gBoxes.clear();
  VessaroSetMessageHandler(&recordBox);
  testing::internal::CaptureStderr();
  vessaro::win32::ShowMessageBox(vessaro::win32::kCaptionErrorMessage, "no card");
  vessaro::win32::ShowMessageBox("Caption", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(gBoxes.size(), 2u);
  EXPECT_EQ(gBoxes[0].caption, "Error message");
  EXPECT_EQ(gBoxes[0].text, "no card");
  EXPECT_EQ(gBoxes[1].caption, "Caption");
  EXPECT_EQ(gBoxes[1].text, "");

  VessaroSetMessageHandler(nullptr);
  testing::internal::CaptureStderr();
  vessaro::win32::ShowMessageBox(vessaro::win32::kCaptionError, std::string("card 1 failed"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: card 1 failed\n");
  EXPECT_EQ(gBoxes.size(), 2u);
}

}  // namespace
