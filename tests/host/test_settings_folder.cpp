// SPDX-License-Identifier: LGPL-2.1-or-later
// The settings rule of every program: the explicit choice, the environment,
// then the first of the user's, the program's and the system's folders that
// holds the settings file; nothing else.
#include <gtest/gtest.h>

#include <set>

#include "SettingsRule.h"

namespace vessaro::host {
namespace {

using Source = SettingsSource;

struct Case {
  const char* name;
  SettingsPlaces places;
  std::set<std::string> holding;  // folders with the settings file
  std::string folder;             // empty: nothing found
  Source source;
};

TEST(SettingsFolder, ChoosesTheFirstPlaceThatApplies) {
  const SettingsPlaces all{"/opt", "/env", "/home/u/.config/vessaro", "/usr/libexec/vessaro",
                           "/etc/vessaro"};
  SettingsPlaces none = all;
  none.chosen.clear();
  none.environment.clear();
  SettingsPlaces noUser = none;
  noUser.user.clear();
  const std::set<std::string> everywhere{"/opt", "/env", "/home/u/.config/vessaro",
                                         "/usr/libexec/vessaro", "/etc/vessaro"};

  const Case cases[] = {
      {"explicit choice first, even without the file", all, {}, "/opt", Source::kChosen},
      {"environment next, even without the file", {"", "/env", "/u", "/p", "/s"}, everywhere,
       "/env", Source::kEnvironment},
      {"the user's own before the program's and the system's", none, everywhere,
       "/home/u/.config/vessaro", Source::kUser},
      {"build tree or prefix install",
       none,
       {"/usr/libexec/vessaro", "/etc/vessaro"},
       "/usr/libexec/vessaro",
       Source::kProgram},
      {"packaged install", none, {"/etc/vessaro"}, "/etc/vessaro", Source::kSystem},
      {"no home", noUser, {"/etc/vessaro"}, "/etc/vessaro", Source::kSystem},
      {"an empty user folder does not count", none, {"/etc/vessaro"}, "/etc/vessaro",
       Source::kSystem},
      {"nothing anywhere: no folder, never the program's", none, {}, "", Source::kNone},
      {"no places at all", {}, everywhere, "", Source::kNone},
  };
  for (const Case& c : cases) {
    const SettingsChoice choice = ChooseSettingsFolder(
        c.places,
        [&c](const std::filesystem::path& folder) { return c.holding.count(folder.string()) > 0; });
    EXPECT_EQ(choice.folder.string(), c.folder) << c.name;
    EXPECT_EQ(choice.source, c.source) << c.name;
    // The libraries find the environment's and the program's folder
    // themselves; every other one is told to them.
    EXPECT_EQ(choice.libraryFindsIt(),
              c.source == Source::kEnvironment || c.source == Source::kProgram)
        << c.name;
  }
}

TEST(SettingsFolder, UserFolderFollowsTheBaseDirectoryRules) {
  EXPECT_EQ(UserSettingsFolder("/x/config", "/home/u").string(), "/x/config/vessaro");
  EXPECT_EQ(UserSettingsFolder(nullptr, "/home/u").string(), "/home/u/.config/vessaro");
  EXPECT_EQ(UserSettingsFolder("relative", "/home/u").string(), "/home/u/.config/vessaro");
  EXPECT_EQ(UserSettingsFolder("", "").string(), "");
  EXPECT_EQ(UserSettingsFolder(nullptr, nullptr).string(), "");
}

// Nothing found: the message names every place looked, then the two ways out.
TEST(SettingsFolder, NothingFoundNamesThePlacesAndTheWayOut) {
  const SettingsPlaces places{"", "", "/home/u/.config/vessaro", "/usr/bin", "/etc/vessaro"};
  EXPECT_EQ(NoSettingsText(places, "CardConfig.xml", "settings-dir"),
            "no CardConfig.xml in /home/u/.config/vessaro, /usr/bin or /etc/vessaro: write the "
            "settings with `vessaro-settings init` (into /home/u/.config/vessaro), or name their "
            "folder with settings-dir or VESSARO_SETTINGS_DIR");
  const SettingsPlaces homeless{"", "", "", "/usr/bin", "/etc/vessaro"};
  EXPECT_EQ(NoSettingsText(homeless, "CardSetting.ini", "--settings DIR"),
            "no CardSetting.ini in /usr/bin or /etc/vessaro: write the settings with "
            "`vessaro-settings init DIR`, or name their folder with --settings DIR or "
            "VESSARO_SETTINGS_DIR");
}

// The process's places: the choice and the environment made absolute, the
// user's from XDG_CONFIG_HOME.
TEST(SettingsFolder, PlacesOfThisProcess) {
  ::setenv("VESSARO_SETTINGS_DIR", "env/", 1);
  ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
  const SettingsPlaces places = SettingsPlacesOfThisProcess("chosen/../mine");
  ::unsetenv("VESSARO_SETTINGS_DIR");
  const auto here = std::filesystem::current_path();
  EXPECT_EQ(places.chosen, here / "mine");
  EXPECT_EQ(places.environment, here / "env");
  EXPECT_EQ(places.user, "/x/config/vessaro");
  EXPECT_FALSE(places.program.empty());
  EXPECT_EQ(places.system, SystemSettingsFolder());
  EXPECT_EQ(ChooseSettingsFolderOfThisProcess("", "no-such-file.xml").source, SettingsSource::kNone);
}

}  // namespace
}  // namespace vessaro::host
