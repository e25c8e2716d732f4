// Where the host executable lives. Settings files are looked for beside the
// executable of the process (its main module), never beside this library, in
// the current directory or through the environment.
#pragma once

#include <string>

namespace vessaro::win32 {

/// Directory of the process's main module, without a trailing separator
/// ("/" for an executable at the root). Any length works. Empty when the
/// system cannot tell (no /proc). Thread: any.
std::string HostExecutableDirectory();

/// `fileName` in the host executable's directory.
std::string HostFilePath(const std::string& fileName);

}  // namespace vessaro::win32
