// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Capture.h"

#include <system_error>

#include "ChannelState.h"

namespace vessaro::host {

OpenProblem NoSettingsProblem(const SettingsChoice& choice, const char* fileName,
                              const std::string& settingsOption) {
  // An option takes a folder after it; a property or keyword takes it as is.
  const std::string how =
      settingsOption.rfind("--", 0) == 0 ? settingsOption + " DIR" : settingsOption;
  return {OpenProblem::Kind::kNoSettings, NoSettingsText(choice.places, fileName, how)};
}

OpenProblem RefusedFolderProblem(const SettingsChoice& choice, const std::string& settingsOption) {
  std::error_code error;
  // The error_code overload does not throw; on an error it reports false, which gives the text for
  // a folder that does not exist.
  const bool folder = std::filesystem::is_directory(choice.folder, error);
  return {OpenProblem::Kind::kFolderRefused,
          (choice.source == SettingsSource::kChosen ? settingsOption + " "
                                                    : std::string("the settings folder ")) +
              choice.folder.string() + ": " +
              (folder ? "the folder cannot change while a capture object of this generation "
                        "lives in the process: close it first"
                      : "it is not an existing folder")};
}

int Capture::ChannelsInUse() {
  int count = 0;
  VessaroChannelStatus status{};
  // Counts up to the first UNUSED channel or failed status call, relying on the settings numbering
  // channels without gaps. For example, RUNNING, FAILED, UNUSED, RUNNING gives 2.
  while (count < kChannels && ChannelStatus(count, status) && status.state != VESSARO_CHANNEL_UNUSED)
    ++count;
  return count;
}

}  // namespace vessaro::host
