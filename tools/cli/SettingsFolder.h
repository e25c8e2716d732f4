// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once
// Which folder a tool reads its settings from when the user names none.

#include <filesystem>
#include <functional>
#include <string>

namespace vessaro::tools {

/// What the choice looks at; every field may be empty.
struct SettingsPlaces {
  std::filesystem::path fromOption;       ///< --settings
  std::filesystem::path fromEnvironment;  ///< VESSARO_SETTINGS_DIR
  std::filesystem::path programFolder;    ///< where the demo itself lies
  std::filesystem::path userFolder;       ///< $XDG_CONFIG_HOME/vessaro or ~/.config/vessaro
  std::filesystem::path systemFolder;     ///< <sysconfdir>/vessaro, e.g. /etc/vessaro
};

/// The folder in force and whether the library must be told about it (the
/// library finds the option's and the environment's folders, and the
/// program's, by itself).
struct SettingsChoice {
  std::filesystem::path folder;
  bool tellLibrary = false;
};

/// The option, else the environment, else the program's folder when it holds
/// the settings file `fileName` (the build tree, a prefix install), else the
/// user's folder when it holds it, else the system's folder when it holds it
/// (a packaged install under /usr, whose program folder holds none), else the
/// program's folder, so that the messages name where the library looks.
/// `holds(folder)` tells whether `folder/fileName` exists. Pure apart from it.
SettingsChoice ChooseSettingsFolder(const SettingsPlaces& places,
                                    const std::function<bool(const std::filesystem::path&)>& holds);

/// The choice for this process: `option` (--settings; may be empty), then
/// VESSARO_SETTINGS_DIR, the folder of this program (/proc/self/exe), the
/// user's and the system's folder, each asked whether it holds `fileName`.
/// Relative folders are made absolute. Thread: the tool's main thread (it
/// reads the environment).
SettingsChoice ChooseSettingsFolderOfThisProgram(const std::string& option,
                                                 const std::string& fileName);

/// The user's folder: $XDG_CONFIG_HOME/vessaro, else $HOME/.config/vessaro,
/// else empty (either variable must be an absolute path to count).
std::filesystem::path UserSettingsFolder(const char* xdgConfigHome, const char* home);

}  // namespace vessaro::tools
