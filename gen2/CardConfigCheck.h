// SPDX-License-Identifier: LGPL-2.1-or-later
// What CardConfig.xml holds that generation 2 cannot use, found in its text:
// elements and attributes it does not know, each with its line and the
// nearest known name, and Capture elements that lack or repeat one of their
// four settings. The loader takes each channel's ImageSize, ImageParam, Crop
// and Rotate by their order in the whole file, not by the Capture they sit
// in, so one missing element shifts every later channel's value by one.
// Reading is not changed by any of this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vessaro {

/// One text per finding, in file order, each starting with "line N: ". Empty
/// for text that is not well-formed XML (the reader reports that). Thread: any.
std::vector<std::string> CheckCardConfigText(std::string_view text);

/// The one warning that tells a user about `findings` in the file at `path`
/// (which it names), at most `maxShown` of them listed. Empty when there are
/// none.
std::string DescribeCardConfigCheck(const std::string& path,
                                    const std::vector<std::string>& findings, size_t maxShown);

}  // namespace vessaro
