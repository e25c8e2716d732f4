// SPDX-License-Identifier: LGPL-2.1-or-later
// The host executable's folder, as the stand-in for the module path tells it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HostPath.h"

namespace fs = std::filesystem;

namespace {

// The test moves the current folder to the temp folder and back, so the directory must come from
// the executable's own location rather than the current folder; failed EXPECTs do not stop the
// test, so the restore at the end still runs.
TEST(HostPathTest, HostDirectoryIsTheTestProgramsFolderWhateverTheCurrentFolder) {
  const std::string expected = fs::canonical(VESSARO_TEST_PROGRAM_DIR).string();
  EXPECT_EQ(vessaro::win32::HostExecutableDirectory(), expected);

  const fs::path current = fs::current_path();
  fs::current_path(fs::temp_directory_path());
  EXPECT_EQ(vessaro::win32::HostExecutableDirectory(), expected);
  // HostFilePath joins the name onto the directory with a "/", so it follows that directory
  // wherever the current folder is.
  EXPECT_EQ(vessaro::win32::HostFilePath("CardSetting.ini"), expected + "/CardSetting.ini");
  fs::current_path(current);
}

TEST(HostPathTest, WithoutProcTheFolderIsUnknownAndSaysWhyNeverTheRoot) {
  const fs::path missing = fs::temp_directory_path() / "vessaro-no-proc" / "self" / "exe";
  // The link points at a path that does not exist, so every query returns empty text, and the
  // problem names that path together with the strerror text.
  vessaro::win32::SetExecutableLinkForTesting(missing.string());
  const vessaro::win32::HostLocation location = vessaro::win32::FindHostExecutable();
  EXPECT_EQ(location.directory, "");
  EXPECT_EQ(location.problem, "the folder of the host executable cannot be told (reading " +
                                  missing.string() + ": No such file or directory)");
  EXPECT_EQ(vessaro::win32::HostExecutableDirectory(), "");
  EXPECT_EQ(vessaro::win32::HostFilePath("CardSetting.ini"), "") << "not /CardSetting.ini";

  // Empty text brings back the default link; without this, later tests would still see an unknown
  // folder.
  vessaro::win32::SetExecutableLinkForTesting("");
  EXPECT_EQ(vessaro::win32::FindHostExecutable().directory,
            fs::canonical(VESSARO_TEST_PROGRAM_DIR).string());
  EXPECT_EQ(vessaro::win32::FindHostExecutable().problem, "");
}

}  // namespace
