// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SettingsRule.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace vessaro::host {

namespace fs = std::filesystem;

namespace {

// Makes places compare and print alike. Errors from fs::absolute are dropped, and a failed call
// yields an empty path.
fs::path Absolute(const std::string& folder) {
  std::error_code ignored;
  // lexically_normal folds "." and ".." but keeps a trailing separator, so "/etc/vessaro/" comes
  // out with an empty filename. The root "/" has no relative path and is left whole.
  fs::path path = fs::absolute(folder, ignored).lexically_normal();
  // "/etc/vessaro/" and "/etc/vessaro" are one folder.
  if (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  return path;
}

}  // namespace

SettingsChoice ChooseSettingsFolder(const SettingsPlaces& places,
                                    const std::function<bool(const fs::path&)>& holds) {
  // The first two places win whenever they are set, without asking `holds`; an empty path means
  // unset.
  if (!places.chosen.empty()) return {places.chosen, SettingsSource::kChosen, places};
  if (!places.environment.empty())
    return {places.environment, SettingsSource::kEnvironment, places};
  // References into `places`, listed in the rule's precedence: user, program, system.
  const std::pair<const fs::path&, SettingsSource> holding[] = {
      {places.user, SettingsSource::kUser},
      {places.program, SettingsSource::kProgram},
      {places.system, SettingsSource::kSystem},
  };
  for (const auto& [folder, source] : holding) {
    // An empty place is skipped before `holds` is asked, so `holds` never sees an empty path.
    if (!folder.empty() && holds(folder)) return {folder, source, places};
  }
  // The places are still returned with kNone so NoSettingsText can list where the rule looked.
  return {{}, SettingsSource::kNone, places};
}

SettingsPlaces SettingsPlacesOfThisProcess(const std::string& chosen) {
  SettingsPlaces places;
  if (!chosen.empty()) places.chosen = Absolute(chosen);
  const char* environment = std::getenv("VESSARO_SETTINGS_DIR");
  // An empty VESSARO_SETTINGS_DIR counts as unset.
  if (environment != nullptr && *environment != '\0') places.environment = Absolute(environment);
  places.user = UserSettingsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  std::error_code error;
  // The program's folder is the parent of the resolved executable. When the link cannot be read,
  // the place stays empty and is skipped.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) places.program = program.parent_path();
  places.system = SystemSettingsFolder();
  return places;
}

SettingsChoice ChooseSettingsFolderOfThisProcess(const std::string& chosen,
                                                 const std::string& fileName) {
  return ChooseSettingsFolder(SettingsPlacesOfThisProcess(chosen),
                              [&fileName](const fs::path& folder) {
                                // Anything by that name counts: a file the
                                // library cannot read is reported by it,
                                // never passed over for another folder.
                                std::error_code missing;
                                // symlink_status examines a link itself, so a dangling link still
                                // counts as present.
                                return fs::symlink_status(folder / fileName, missing).type() !=
                                       fs::file_type::not_found;
                              });
}

fs::path UserSettingsFolder(const char* xdgConfigHome, const char* home) {
  // A relative or unset XDG_CONFIG_HOME falls through to HOME; if neither is usable, the place is
  // empty.
  if (xdgConfigHome != nullptr && fs::path(xdgConfigHome).is_absolute())
    return fs::path(xdgConfigHome) / "vessaro";
  if (home != nullptr && fs::path(home).is_absolute())
    return fs::path(home) / ".config" / "vessaro";
  return {};
}

fs::path SystemSettingsFolder() { return VESSARO_SYSTEM_SETTINGS_DIR; }

std::string NoSettingsText(const SettingsPlaces& places, const std::string& fileName,
                           const std::string& howToChoose) {
  std::vector<std::string> looked;
  // Only the three searched places are listed. A chosen or environment folder would have ended the
  // search before any of them.
  for (const fs::path* folder : {&places.user, &places.program, &places.system}) {
    if (!folder->empty()) looked.push_back(folder->string());
  }
  std::string where;
  for (size_t i = 0; i < looked.size(); ++i) {
    where += (i == 0 ? "" : i + 1 == looked.size() ? " or " : ", ") + looked[i];
  }
  std::string text = "no " + fileName + (where.empty() ? "" : " in " + where) + ": ";
  // Without a user folder, `init` has no default target, so the text asks for a DIR.
  text += places.user.empty()
              ? "write the settings with `vessaro-settings init DIR`"
              : "write the settings with `vessaro-settings init` (into " + places.user.string() +
                    ")";
  return text + ", or name their folder with " + howToChoose + " or VESSARO_SETTINGS_DIR";
}

}  // namespace vessaro::host
