// SPDX-License-Identifier: LGPL-2.1-or-later
// The servers' password file (--auth-file): lines `user:hash`, the hash one
// that crypt(3) checks and a Debian tool makes, e.g. bcrypt from
// `htpasswd -B` (apache2-utils). Blank lines and lines starting with '#' are
// skipped, as Apache's own reader does.
//
// A password is checked with libxcrypt's crypt_r against the stored hash and
// the two compared in constant time; an unknown user costs the same hash, so
// the time of an answer tells nothing about which users exist.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessaro::access {

class PasswordFile {
 public:
  /// The entries of `text`, or nullopt with `problem` naming the first bad
  /// line of `fileName` by its number and saying what is wrong and how to
  /// make a good one. A file without entries is bad too: it would lock every
  /// client out. Pure; thread: any.
  static std::optional<PasswordFile> Parse(std::string_view text, const std::string& fileName,
                                           std::string& problem);

  /// Reads and parses `path`. Refuses what is not a regular file, a file of
  /// more than 1 MiB, and a file that users other than its owner may write
  /// (they could give themselves a password); adds to `warnings` when other
  /// users may read it. Thread: any.
  static std::optional<PasswordFile> Load(const std::filesystem::path& path,
                                          std::vector<std::string>& warnings,
                                          std::string& problem);

  /// Whether `password` is `user`'s. Takes as long as one hash whether or not
  /// the user exists. Thread: any, concurrently (crypt_r with its own state).
  bool Verify(std::string_view user, std::string_view password) const;

  /// The number of users.
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string user;
    std::string hash;
  };
  std::vector<Entry> entries_;
};

/// Whether `a` and `b` hold the same bytes, in a time that depends only on
/// their lengths (never on where they first differ). Thread: any.
bool EqualInConstantTime(std::string_view a, std::string_view b);

}  // namespace vessaro::access
