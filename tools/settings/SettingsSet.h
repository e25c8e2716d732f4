// SPDX-License-Identifier: LGPL-2.1-or-later
// `vessaro-settings set` and `add-channel`: change values in the settings
// files of a folder, checking each one as the libraries would take it, and
// add a channel to CardConfig.xml.
//
//   set DIR NAME=VALUE ...                        CardSetting.ini: NAME is a key
//                                                 (视频格式) or its English name as
//                                                 `show` prints it (videoFormat)
//   set DIR card NAME=VALUE ...                   CardConfig.xml's card settings
//   set DIR channel N NAME=VALUE ...              CardConfig.xml's channel N (from 1)
//   add-channel DIR                               a new channel after the last one
//
// The words may be mixed: `card` and `channel N` switch where the NAME=VALUE
// words after them go. Every value is checked before anything is written; one
// bad value refuses the whole command with the valid range and writes nothing.
// Each file is replaced whole through a temporary file (never half written),
// keeping its encoding, line ends, comments and every entry not named.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vessaro::tools {

/// Runs `set` on `directory` with the words after it. Says on `out` what
/// changed in each file. kExitError (every reason on `err`) when a word or
/// value is refused, a file is missing or in the wrong encoding, or a file
/// cannot be written; else kExitFine. Thread: the tool's main thread.
int SetSettings(const std::filesystem::path& directory, const std::vector<std::string>& words,
                std::ostream& out, std::ostream& err);

/// The names `set` takes after `card` (false) or after `channel N` (true),
/// in file order.
std::vector<std::string> CardConfigSettingNames(bool perChannel);

/// `folder` made absolute, when it is a folder; else says so on `err`.
std::optional<std::filesystem::path> SettingsDirectory(const std::filesystem::path& folder,
                                                       std::ostream& err);

/// `vessaro-settings add-channel DIR`: adds one channel after the last
/// <Capture> of CardConfig.xml in `directory`, holding the values of a new
/// channel (the whole camera picture, adjustments neutral, neither cropped
/// nor turned), and says on `out` which channel it is and its values. Keeps
/// the rest of the file as `set` does. kExitError (the reason on `err`) when
/// the file is missing, cannot be read or written, is not well-formed, or
/// already has as many channels as the library drives; else kExitFine.
int AddChannel(const std::filesystem::path& directory, std::ostream& out, std::ostream& err);
}  // namespace vessaro::tools
