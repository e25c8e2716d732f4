// Reading a settings file whole, and replacing it so that it is never seen
// half-written.
#pragma once

#include <string>
#include <string_view>

namespace vessaro::parvel {

/// Reads the whole file at `path` into `data`. Returns 0, or the errno of the
/// failure (ENOENT for a missing file, EISDIR for a directory). Thread: any.
int ReadWholeFile(const std::string& path, std::string& data);

/// Replaces the file at `path` (following a symbolic link to its target) with
/// `data`: writes a temporary file beside it, syncs it, gives it the old
/// file's permission bits and owner (a new file gets 0666 less the umask) and
/// renames it over the old one. On failure the temporary file is removed, the
/// old file is untouched and the errno of the failing step is returned;
/// 0 on success. Thread: any (temporary names never collide).
int ReplaceFile(const std::string& path, std::string_view data);

/// The system's text for an errno value. Thread: any.
std::string SystemReason(int error);

}  // namespace vessaro::parvel
