// SPDX-License-Identifier: LGPL-2.1-or-later
// Where the host executable lives. Settings files are looked for beside the
// executable of the process (its main module), never beside this library, in
// the current directory or through the environment.
#pragma once

#include <string>

namespace vessaro::win32 {

/// The host executable's directory, or why it cannot be told.
struct HostLocation {
  /// Without a trailing separator ("/" for an executable at the root); empty
  /// when the system cannot tell (no /proc).
  std::string directory;
  /// When `directory` is empty, why, for a message: "the folder of the host
  /// executable cannot be told (reading /proc/self/exe: No such file or
  /// directory)". Empty otherwise.
  std::string problem;
};

/// Finds the directory of the process's main module. Any length works.
/// Thread: any.
HostLocation FindHostExecutable();

/// FindHostExecutable().directory.
std::string HostExecutableDirectory();

/// `fileName` in the host executable's directory; empty when that directory
/// cannot be told, so that the file is never looked for somewhere else (the
/// filesystem's root, the current directory).
std::string HostFilePath(const std::string& fileName);

/// For tests: read the link `link` instead of "/proc/self/exe", so a test can
/// stand for a system without /proc (a path that does not exist) or a host
/// elsewhere. An empty text goes back to "/proc/self/exe". Thread: any.
void SetExecutableLinkForTesting(const std::string& link);

}  // namespace vessaro::win32
