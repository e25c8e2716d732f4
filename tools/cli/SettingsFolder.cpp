// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SettingsFolder.h"

#include <cstdlib>
#include <system_error>

namespace vessaro::tools {

namespace fs = std::filesystem;

SettingsChoice ChooseSettingsFolder(const SettingsPlaces& places,
                                    const std::function<bool(const fs::path&)>& holds) {
  // An explicit --settings folder wins without asking `holds`, so it is chosen even when it lacks
  // the file; the environment folder comes next, also unchecked.
  if (!places.fromOption.empty()) return {places.fromOption, true};
  if (!places.fromEnvironment.empty()) return {places.fromEnvironment, false};
  if (!places.programFolder.empty() && holds(places.programFolder))
    return {places.programFolder, false};
  // The user's folder before the system's, each taken only when it holds the file; these two
  // report tellLibrary true, as the library does not look there itself.
  for (const fs::path& folder : {places.userFolder, places.systemFolder}) {
    if (!folder.empty() && holds(folder)) return {folder, true};
  }
  // Nothing held the file, so the program folder is returned (possibly empty), untold, so that
  // messages name where the library looks.
  return {places.programFolder, false};
}

SettingsChoice ChooseSettingsFolderOfThisProgram(const std::string& option,
                                                 const std::string& fileName) {
  std::error_code ignored;
  SettingsPlaces places;
  // On failure fs::absolute with an error_code yields an empty path, which the choice then treats
  // as no option.
  if (!option.empty()) places.fromOption = fs::absolute(option, ignored).lexically_normal();
  const char* fromEnvironment = std::getenv("VESSARO_SETTINGS_DIR");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0')
    places.fromEnvironment = fs::absolute(fromEnvironment, ignored).lexically_normal();
  std::error_code error;
  // If /proc/self/exe cannot be read, programFolder stays empty and its step is skipped.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) places.programFolder = program.parent_path();
  places.userFolder = UserSettingsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  places.systemFolder = VESSARO_SYSTEM_SETTINGS_DIR;
  return ChooseSettingsFolder(places, [&fileName](const fs::path& folder) {
    std::error_code missing;
    // Errors such as a denied folder count as not holding the file rather than throwing.
    return fs::is_regular_file(folder / fileName, missing);
  });
}

fs::path UserSettingsFolder(const char* xdgConfigHome, const char* home) {
  // As XDG base directories go: a relative value is ignored.
  if (xdgConfigHome != nullptr && fs::path(xdgConfigHome).is_absolute())
    return fs::path(xdgConfigHome) / "vessaro";
  // Reached when XDG_CONFIG_HOME is unset or relative: XDG_CONFIG_HOME="cfg" with HOME="/home/u"
  // gives /home/u/.config/vessaro.
  if (home != nullptr && fs::path(home).is_absolute())
    return fs::path(home) / ".config" / "vessaro";
  return {};
}

}  // namespace vessaro::tools
