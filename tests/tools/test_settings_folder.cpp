// SPDX-License-Identifier: LGPL-2.1-or-later
// Which folder the capture demos read their settings from: the option, the
// environment, then the first of the program's, the user's and the system's
// folders that holds the settings file.
#include <gtest/gtest.h>

#include <set>

#include "SettingsFolder.h"

namespace vessaro::tools {
namespace {

// Describes one scenario: the places given to the chooser, the folders the check reports as
// holding the settings file, the folder expected back and whether the library must be told of it.
struct Case {
  const char* name;
  SettingsPlaces places;
  std::set<std::string> holding;  // folders with the settings file
  std::string folder;
  bool tellLibrary;
};

TEST(SettingsFolder, ChoosesTheFirstPlaceThatApplies) {
  // The fields run in the order they are tried: option, environment, then the program's, the
  // user's and the system's folders, as the shorter literal in the second case also shows.
  const SettingsPlaces all{"/opt", "/env", "/usr/libexec/vessaro", "/home/u/.config/vessaro",
                           "/etc/vessaro"};
  // With no option and no environment value, only the three searched folders remain, so the file's
  // presence decides.
  SettingsPlaces none = all;
  none.fromOption.clear();
  none.fromEnvironment.clear();
  // Also has no user folder, as when no home can be found, so the search goes from the program's
  // folder straight to the system's.
  SettingsPlaces noUser = none;
  noUser.userFolder.clear();

  // The library needs telling only where it would not look by itself: the expected flag is false
  // for the environment value and for the program's folder, and true for the option, the user's
  // and the system's folders.
  const Case cases[] = {
      {"option first, even without the file", all, {}, "/opt", true},
      {"environment next, the library reads it", {"", "/env", "/p", "/u", "/s"}, {}, "/env", false},
      {"build tree or prefix install",
       none,
       {"/usr/libexec/vessaro", "/etc/vessaro"},
       "/usr/libexec/vessaro",
       false},
      {"user's own over the system's",
       none,
       {"/home/u/.config/vessaro", "/etc/vessaro"},
       "/home/u/.config/vessaro",
       true},
      {"packaged install", none, {"/etc/vessaro"}, "/etc/vessaro", true},
      {"no home", noUser, {"/etc/vessaro"}, "/etc/vessaro", true},
      {"nothing anywhere: the program's folder is named", none, {}, "/usr/libexec/vessaro", false},
  };
  for (const Case& c : cases) {
    const SettingsChoice choice = ChooseSettingsFolder(
        c.places,
        [&c](const std::filesystem::path& folder) { return c.holding.count(folder.string()) > 0; });
    EXPECT_EQ(choice.folder.string(), c.folder) << c.name;
    EXPECT_EQ(choice.tellLibrary, c.tellLibrary) << c.name;
  }
}

// An absolute base folder is used with the program's folder name appended; a null or relative one
// falls back to the home folder's .config; with neither, the result is an empty path.
TEST(SettingsFolder, UserFolderFollowsTheBaseDirectoryRules) {
  EXPECT_EQ(UserSettingsFolder("/x/config", "/home/u").string(), "/x/config/vessaro");
  EXPECT_EQ(UserSettingsFolder(nullptr, "/home/u").string(), "/home/u/.config/vessaro");
  EXPECT_EQ(UserSettingsFolder("relative", "/home/u").string(), "/home/u/.config/vessaro");
  EXPECT_EQ(UserSettingsFolder("", "").string(), "");
  EXPECT_EQ(UserSettingsFolder(nullptr, nullptr).string(), "");
}

}  // namespace
}  // namespace vessaro::tools
