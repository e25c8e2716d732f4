// SPDX-License-Identifier: LGPL-2.1-or-later
// The one rule by which every program of the project finds its settings
// folder: the demos, vessaro-settings, vessaro-rtsp, vessaro-serve, the
// GStreamer elements and the Python modules. In order:
//   1. the explicit choice (--settings, settings-dir, settings_dir=,
//      set_settings_folder);
//   2. VESSARO_SETTINGS_DIR;
//   3. the user's $XDG_CONFIG_HOME/vessaro (~/.config/vessaro), when it holds
//      the settings file: a user's own settings come before the installed
//      defaults;
//   4. the program's own folder, when it holds the file (a build tree or a
//      prefix install);
//   5. <sysconfdir>/vessaro (/etc/vessaro in the package), when it holds it.
// When none of the last three holds the file there is no folder: the program
// says where it looked and how to make one (NoSettingsText), and never lets a
// library create a file in a folder the user did not choose.
//
// Hosts written against the classes keep the libraries' own rule
// (<vessaro/SettingsFolder.h>: VessaroSetSettingsFolder, VESSARO_SETTINGS_DIR,
// the program's folder); this rule sits above it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vessaro::host {

/// Where a settings folder came from: the places of the rule, in its order.
enum class SettingsSource {
  kChosen,       ///< the explicit choice, taken whether it holds the file or not
  kEnvironment,  ///< VESSARO_SETTINGS_DIR, taken whether it holds the file or not
  kUser,         ///< the user's folder, which holds the file
  kProgram,      ///< the program's folder, which holds the file
  kSystem,       ///< <sysconfdir>/vessaro, which holds the file
  kNone,         ///< none of the places applies
};

/// What the rule looks at; every field may be empty (an empty place is
/// skipped).
struct SettingsPlaces {
  std::filesystem::path chosen;       ///< the explicit choice
  std::filesystem::path environment;  ///< VESSARO_SETTINGS_DIR
  std::filesystem::path user;         ///< $XDG_CONFIG_HOME/vessaro or ~/.config/vessaro
  std::filesystem::path program;      ///< the folder of the program (the process's executable)
  std::filesystem::path system;       ///< <sysconfdir>/vessaro
};

/// The folder in force, and where the rule looked.
struct SettingsChoice {
  std::filesystem::path folder;  ///< absolute; empty for kNone
  SettingsSource source = SettingsSource::kNone;
  SettingsPlaces places;  ///< what the rule looked at (for NoSettingsText)

  bool found() const { return source != SettingsSource::kNone; }
  /// The libraries find this folder by their own rule (VESSARO_SETTINGS_DIR,
  /// else the program's folder) when nothing was told to them; any other
  /// folder must be told (VessaroSetSettingsFolder).
  bool libraryFindsIt() const {
    return source == SettingsSource::kEnvironment || source == SettingsSource::kProgram;
  }
};

/// The rule itself (see the top of this file). `holds(folder)` tells whether
/// the settings file is in `folder`. Pure apart from it.
SettingsChoice ChooseSettingsFolder(const SettingsPlaces& places,
                                    const std::function<bool(const std::filesystem::path&)>& holds);

/// The places for this process: `chosen` (may be empty; a relative one is
/// taken in the current folder), VESSARO_SETTINGS_DIR, the user's folder, the
/// folder of /proc/self/exe and the system's folder. Thread: any, but it
/// reads the environment, which a thread calling setenv would race.
SettingsPlaces SettingsPlacesOfThisProcess(const std::string& chosen);

/// The rule for this process, asking each place whether it holds
/// `fileName`: anything by that name, also what the libraries will refuse to
/// read (a folder, a FIFO, a dangling link), which they then report.
SettingsChoice ChooseSettingsFolderOfThisProcess(const std::string& chosen,
                                                 const std::string& fileName);

/// The user's folder: $XDG_CONFIG_HOME/vessaro, else $HOME/.config/vessaro,
/// else empty (either variable must be an absolute path to count, as the XDG
/// base directories have it).
std::filesystem::path UserSettingsFolder(const char* xdgConfigHome, const char* home);

/// The folder of the installed defaults, <sysconfdir>/vessaro.
std::filesystem::path SystemSettingsFolder();

/// The message for a rule that found nothing: the places it looked (the
/// user's, the program's and the system's folders), and the two ways out:
/// `vessaro-settings init`, or a folder named with `howToChoose` ("--settings
/// DIR", "settings-dir", "settings_dir=") or VESSARO_SETTINGS_DIR. Starts in
/// lower case, to follow "<program>: ".
std::string NoSettingsText(const SettingsPlaces& places, const std::string& fileName,
                           const std::string& howToChoose);

}  // namespace vessaro::host
