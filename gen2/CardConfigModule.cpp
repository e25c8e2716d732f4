// SPDX-License-Identifier: LGPL-2.1-or-later
// The module-wide state of the generation-2 settings: the reader the capture
// object opened CardConfig.xml on and the settings in force. In a file of its
// own, so that a tool linking the loader alone (LoadCardConfig) gets no
// second copy of this state beside the library's.
#include <string>
#include <vector>

#include "CardConfig.h"
#include "CardConfigCheck.h"
#include "FileIo.h"
#include "MessageBox.h"
#include "SettingsLocation.h"

namespace vessaro {

namespace {

/// The module-wide state: the reader the capture object opened the file on,
/// and the settings in force. Host's thread only.
struct ModuleSettings {
  CNodaris xmlReader;  ///< open from a successful OpenCardConfig on
  CardConfig config;   ///< replaced whole by every load
};

/// Built on first use, so it is safe from other static initialisers.
ModuleSettings& Module() {
  static ModuleSettings module;
  return module;
}

// Constructed while the library loads, so the settings exist before any host
// code runs.
[[maybe_unused]] ModuleSettings& gConstructedAtLoad = Module();

// The findings one warning lists; vessaro-settings show lists them all.
constexpr size_t kMaxFindingsTold = 8;

/// Adds to `notices` one text for the names in the file at `path` that the
/// loader does not know, when there are any.
void CheckNames(const std::string& path, std::vector<std::string>& notices) {
  const fileio::FileContents contents = fileio::ReadRegularFile(path);
  if (!contents.ok()) return;  // the reader has said what it could not read
  const std::string text =
      DescribeCardConfigCheck(path, CheckCardConfigText(contents.data), kMaxFindingsTold);
  if (!text.empty()) notices.push_back(text);
}

/// Shows each notice in its own box, once the settings are whole.
void ShowNotices(const std::vector<std::string>& notices) {
  for (const std::string& text : notices)
    boundary::ShowMessageBox(boundary::kCaptionSettings, text);
}

}  // namespace

const CardConfig& TheCardConfig() { return Module().config; }

std::string CardConfigFilePath() {
  std::string directory = boundary::FindSettingsFolder().directory;
  if (directory.empty()) return {};
  return directory + "//" + kCardConfigFileName;
}

bool OpenCardConfig(std::string& why) {
  ModuleSettings& module = Module();
  const std::string path = CardConfigFilePath();
  if (path.empty()) {
    module.xmlReader.OpenFile(nullptr);  // closed, as after any failed open
    why = std::string("cannot find ") + kCardConfigFileName + ": " +
          boundary::FindSettingsFolder().problem;
    return false;
  }
  if (!module.xmlReader.OpenFile(path.c_str())) {
    const std::string& error = module.xmlReader.lastError();
    why = error.empty() ? path : error;
    if (fileio::ReadRegularFile(path).missing()) {
      const std::string folder = boundary::FindSettingsFolder().directory;
      why += ". Create it with: vessaro-settings init " + folder +
             " (a commented sample with two channels), then edit it";
    }
    return false;
  }
  std::vector<std::string> notices;
  module.config = LoadCardConfig(module.xmlReader, module.config, notices);
  CheckNames(module.xmlReader.path(), notices);
  ShowNotices(notices);
  return true;
}

void ReloadCardConfig() {
  ModuleSettings& module = Module();
  if (!module.xmlReader.isOpen()) return;
  std::vector<std::string> notices;
  if (!module.xmlReader.Refresh()) {
    // lastError() names the file.
    notices.push_back(
        "The settings file changed but cannot be read again: " + module.xmlReader.lastError() +
        ". The settings read from it before are used.");
  }
  module.config = LoadCardConfig(module.xmlReader, module.config, notices);
  CheckNames(module.xmlReader.path(), notices);
  ShowNotices(notices);
}

}  // namespace vessaro
