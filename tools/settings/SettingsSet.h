// SPDX-License-Identifier: LGPL-2.1-or-later
// `vessaro-settings set`: changes values in the settings files of a folder,
// checking each one as the libraries would take it.
//
//   set DIR NAME=VALUE ...                        CardSetting.ini: NAME is a key
//                                                 (视频格式) or its English name as
//                                                 `show` prints it (videoFormat)
//   set DIR card NAME=VALUE ...                   CardConfig.xml's card settings
//   set DIR channel N NAME=VALUE ...              CardConfig.xml's channel N (from 1)
//
// The words may be mixed: `card` and `channel N` switch where the NAME=VALUE
// words after them go. Every value is checked before anything is written; one
// bad value refuses the whole command with the valid range and writes nothing.
// Each file is replaced whole through a temporary file (never half written),
// keeping its encoding, line ends, comments and every entry not named.
#pragma once

#include <filesystem>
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

}  // namespace vessaro::tools
