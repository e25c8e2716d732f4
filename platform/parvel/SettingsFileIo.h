// Replacing a settings file so that it is never seen half-written. Reading
// is the shared file helpers' (FileIo.h).
#pragma once

#include <string>
#include <string_view>

namespace vessaro::parvel {

/// Replaces the file at `path` (following a symbolic link to its target) with
/// `data`: writes a temporary file beside it, syncs it, gives it the old
/// file's permission bits and owner (a new file gets 0666 less the umask) and
/// renames it over the old one. On failure the temporary file is removed, the
/// old file is untouched and the errno of the failing step is returned;
/// 0 on success. Thread: any (temporary names never collide).
int ReplaceFile(const std::string& path, std::string_view data);

}  // namespace vessaro::parvel
