// SPDX-License-Identifier: LGPL-2.1-or-later
// Replacing a settings file so that it is never seen half-written. Reading
// is the shared file helpers' (FileIo.h).
#pragma once

#include <string>
#include <string_view>

namespace vessaro::parvel {

/// How a replacement went.
struct ReplaceOutcome {
  int error = 0;          ///< errno of the failing step; 0 on success
  bool hadFile = false;   ///< a file was there before (else one was to be made)
  bool inFolder = false;  ///< the temporary file could not be made in the folder
  std::string folder;     ///< the folder the temporary file goes in
};

/// Replaces the file at `path` (following a symbolic link to its target) with
/// `data`: writes a temporary file beside it, syncs it, gives it the old
/// file's permission bits and owner (a new file gets 0666 less the umask) and
/// renames it over the old one. On failure the temporary file is removed, the
/// old file is untouched and the outcome names the failing step's errno.
/// Thread: any (temporary names never collide).
ReplaceOutcome ReplaceFile(const std::string& path, std::string_view data);

}  // namespace vessaro::parvel
