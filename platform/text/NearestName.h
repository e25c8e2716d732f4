// SPDX-License-Identifier: LGPL-2.1-or-later
// The known name nearest to a misspelt one, for "did you mean" in settings
// warnings and tool errors. Names are compared as UTF-8 text by characters
// (code points), so a Chinese key one character off counts as one edit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vessaro {

/// The name in `known` nearest to `name` by edit distance (insert, delete or
/// change one character, swap two neighbours), when it is near enough to be
/// a slip: at most two edits, or two in five characters of the longer name
/// (one for names of one or two characters). Empty when none is.
/// Ties go to the earlier name. Thread: any.
std::string NearestName(std::string_view name, const std::vector<std::string>& known);

}  // namespace vessaro
