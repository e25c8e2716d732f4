// SPDX-License-Identifier: LGPL-2.1-or-later
// What CardSetting.ini holds that the library cannot use, found in its text:
// a file saved as UTF-8 (the library reads the names as GBK bytes, as the
// Windows profile functions do, so none of them match), and sections, keys
// and lines it does not know, each with its line and the nearest known name.
// Reading is not changed by any of this: known entries are read as always.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vessaro {

/// Findings of one check of a CardSetting.ini text.
struct CardSettingCheck {
  /// The file is UTF-8, not GBK: it starts with the UTF-8 byte order mark, or
  /// its bytes beyond ASCII are valid UTF-8, and either way no section or key
  /// of the library appears in it in GBK. Its settings are not used.
  bool utf8 = false;
  /// One text per unknown section, key or line, in file order, starting with
  /// "line N: " and naming the nearest known name where one is near.
  std::vector<std::string> unknown;

  bool empty() const { return !utf8 && unknown.empty(); }
};

/// Checks the raw bytes of a CardSetting.ini. Thread: any.
CardSettingCheck CheckCardSettingText(std::string_view text);

/// The warning that tells a user about `check` of the file at `path` (which
/// it names), at most `maxUnknown` of the unknown names listed, with how to
/// mend the file. Empty when the check found nothing.
std::string DescribeCardSettingCheck(const std::string& path, const CardSettingCheck& check,
                                     size_t maxUnknown);

/// The command that converts a UTF-8 `path` back to GBK, for messages.
std::string Utf8ToGbkCommand(const std::string& path);

}  // namespace vessaro
