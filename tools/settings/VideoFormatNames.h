// SPDX-License-Identifier: LGPL-2.1-or-later
// Readable names of the video format codes, for listings.
#pragma once

#include <string>

namespace vessaro::tools {

/// "5: grey 0-255, 8 bits per pixel" for a code of the table; "9: no video
/// format" for any other code.
std::string DescribeVideoFormat(int videoFormat);

/// True for the codes the libraries accept (0 to 6).
bool IsKnownVideoFormat(int videoFormat);

}  // namespace vessaro::tools
