#include "SettingsFolder.h"

namespace vessaro::tools {

namespace fs = std::filesystem;

SettingsChoice ChooseSettingsFolder(const SettingsPlaces& places,
                                    const std::function<bool(const fs::path&)>& holds) {
  if (!places.fromOption.empty()) return {places.fromOption, true};
  if (!places.fromEnvironment.empty()) return {places.fromEnvironment, false};
  if (!places.programFolder.empty() && holds(places.programFolder))
    return {places.programFolder, false};
  for (const fs::path& folder : {places.userFolder, places.systemFolder}) {
    if (!folder.empty() && holds(folder)) return {folder, true};
  }
  return {places.programFolder, false};
}

fs::path UserSettingsFolder(const char* xdgConfigHome, const char* home) {
  // As XDG base directories go: a relative value is ignored.
  if (xdgConfigHome != nullptr && fs::path(xdgConfigHome).is_absolute())
    return fs::path(xdgConfigHome) / "vessaro";
  if (home != nullptr && fs::path(home).is_absolute())
    return fs::path(home) / ".config" / "vessaro";
  return {};
}

}  // namespace vessaro::tools
