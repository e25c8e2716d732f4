// SPDX-License-Identifier: LGPL-2.1-or-later
// A folder in which nothing can be created, for tests of a settings file
// that cannot be written: its write bits taken away for an ordinary user; for
// root, who writes regardless of them, a read-only tmpfs mounted on it.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "TestFiles.h"

namespace vessaro::testing {

class ReadOnlyFolder {
 public:
  /// Makes `folder` (created when missing) read-only, holding `files` (name
  /// to contents). ok() is false when that cannot be done (root without the
  /// right to mount).
  ReadOnlyFolder(const std::filesystem::path& folder,
                 const std::map<std::string, std::string>& files)
      : folder_(folder) {
    std::filesystem::create_directories(folder_);
    if (::geteuid() != 0) {
      for (const auto& [name, data] : files) WriteFile(folder_ / name, data);
      std::filesystem::permissions(
          folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      error_ = EACCES;
      return;
    }
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) return;
    mounted_ = true;
    for (const auto& [name, data] : files) WriteFile(folder_ / name, data);
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return;
    error_ = EROFS;
  }
  ~ReadOnlyFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool ok() const { return error_ != 0; }
  /// What creating a file in it fails with: EACCES or EROFS.
  int error() const { return error_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  int error_ = 0;
};

}  // namespace vessaro::testing
