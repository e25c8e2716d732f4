// SPDX-License-Identifier: LGPL-2.1-or-later
#include "PasswordFile.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace vessaro::access {
namespace {

// 1 << 20 is 1,048,576 bytes, the 1 MiB named in Load's message.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr const char* kHowToMake = "make the line with: htpasswd -B FILE USER";

std::string LineProblem(const std::string& fileName, size_t line, const std::string& what) {
  return fileName + " line " + std::to_string(line) + ": " + what;
}

// True for any byte from 0x00 to 0x20 (space included) and for DEL. Bytes of 0x80 and above pass,
// so UTF-8 user names are accepted.
bool HasControlOrSpace(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return true;
  return false;
}

// What is wrong with `hash` as a stored password hash, or empty.
std::string HashProblem(const std::string& hash) {
  if (hash.empty()) return std::string("the hash after ':' is empty; ") + kHowToMake;
  // rfind with position 0 is a prefix test: it matches only at the start of the hash.
  if (hash.rfind("$apr1$", 0) == 0 || hash.rfind("{SHA}", 0) == 0)
    return std::string("the hash is one of htpasswd's old kinds (MD5 or SHA-1), which are quick "
                       "to crack and not taken here; ") +
           kHowToMake;
  // The hash is everything after the line's first ':', so a second ':' on the line ends up here.
  if (hash.find(':') != std::string::npos || HasControlOrSpace(hash))
    return "the hash holds a ':', a space or a control character; a line is USER:HASH";
  // Checked before crypt_checksalt, so text that does not start with '$' gets a message that names
  // plain text and DES.
  if (hash[0] != '$')
    return std::string("the text after ':' is no password hash this server takes (a password in "
                       "plain text or an old DES hash?); ") +
           kHowToMake;
  // Only CRYPT_SALT_OK passes. A legacy method and every other result of libxcrypt's check are
  // refused with their own message.
  switch (crypt_checksalt(hash.c_str())) {
    case CRYPT_SALT_OK:
      break;
    case CRYPT_SALT_METHOD_LEGACY:
      return std::string("the hash is of an old, weak kind; ") + kHowToMake;
    default:
      return std::string("the hash is of no kind this system's crypt(3) knows; ") + kHowToMake;
  }
  // bcrypt ($2a$, $2b$, $2y$): the cost, the salt and the checksum make 60
  // characters; a shorter one was cut off and would never match.
  if (hash.size() > 4 && hash[1] == '2' && hash[3] == '$' && hash.size() != 60)
    return "the bcrypt hash is " + std::to_string(hash.size()) +
           " characters long instead of 60 (cut off or pasted wrongly?); " + kHowToMake;
  return {};
}

}  // namespace

bool EqualInConstantTime(std::string_view a, std::string_view b) {
  // Every byte of the longer is read whatever the contents; only the lengths
  // show in the time.
  const size_t length = a.size() > b.size() ? a.size() : b.size();
  // Differing lengths mark a difference from the start. This matters because the shorter side is
  // padded with zero bytes: "ab" against "ab\0" compares equal byte by byte but still returns
  // false.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    // OR keeps every differing bit, so a single differing byte anywhere leaves `difference`
    // non-zero.
    difference |= static_cast<unsigned char>(x ^ y);
  }
  // volatile: the compiler may not stop at the first difference.
  volatile unsigned char result = difference;
  return result == 0;
}

std::optional<PasswordFile> PasswordFile::Parse(std::string_view text, const std::string& fileName,
                                                std::string& problem) {
  PasswordFile file;
  // Maps each user to the line it first appeared on, for the duplicate message. std::less<> allows
  // lookups without building a key.
  std::map<std::string, size_t, std::less<>> firstLine;
  size_t lineNumber = 0;
  // Every line is numbered, blank and '#' lines included, so the numbers match an editor's. A last
  // line without '\n' is still read: find returns npos, substr takes the rest and `text` becomes
  // empty. A trailing '\n' adds no extra line.
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // written on Windows
    // A line counts as a comment only when '#' is its first byte. " #x" is parsed, and refused for
    // its missing ':' or for the space in the user name.
    if (line.empty() || line[0] == '#') continue;
    // Split at the first ':', so a user name can never hold a ':'.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      problem = LineProblem(fileName, lineNumber,
                            std::string("has no ':' between the user and the hash; ") + kHowToMake);
      return std::nullopt;
    }
    const std::string user(line.substr(0, colon));
    if (user.empty()) {
      problem = LineProblem(fileName, lineNumber, "has no user name before ':'");
      return std::nullopt;
    }
    if (HasControlOrSpace(user)) {
      problem = LineProblem(fileName, lineNumber,
                            "the user name holds a space or a control character");
      return std::nullopt;
    }
    const std::string hash(line.substr(colon + 1));
    if (const std::string why = HashProblem(hash); !why.empty()) {
      problem = LineProblem(fileName, lineNumber, "(user " + user + ") " + why);
      return std::nullopt;
    }
    // The duplicate check comes after the hash check, so a repeated user with a bad hash is
    // reported for the hash.
    if (const auto seen = firstLine.find(user); seen != firstLine.end()) {
      problem = LineProblem(fileName, lineNumber,
                            "user " + user + " is already on line " +
                                std::to_string(seen->second) + "; keep one line per user");
      return std::nullopt;
    }
    firstLine.emplace(user, lineNumber);
    // Entries keep the file's order; Verify hashes an unknown user against the first of them.
    file.entries_.push_back({user, hash});
  }
  // Reached by empty text and by text of only blank or '#' lines, so Parse never returns a file
  // without entries.
  if (file.entries_.empty()) {
    problem = fileName + " holds no user, so nobody could connect; add one with: htpasswd -B " +
              fileName + " USER";
    return std::nullopt;
  }
  return file;
}

std::optional<PasswordFile> PasswordFile::Load(const std::filesystem::path& path,
                                               std::vector<std::string>& warnings,
                                               std::string& problem) {
  const std::string name = path.string();
  // Without blocking: a FIFO in the file's place must not hang the start.
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // errno is saved at once, because building the message allocates and may change it.
    const int error = errno;
    problem = "cannot read the password file " + name + ": " + std::strerror(error) +
              (error == EACCES ? " (run as a user who may read it, or give that user read "
                                 "access through the file's group)"
               : error == ENOENT ? " (make it with: htpasswd -c -B " + name + " USER)"
                                 : std::string());
    return std::nullopt;
  }
  // Closes the descriptor on every return below, including the one through Parse.
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    close(*f);
    delete f;
  });
  struct stat status {};
  // fstat works on the open descriptor, so the type, mode and size checked belong to the very file
  // that is read, not to whatever the path names later.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = "the password file " + name + " is not a regular file";
    return std::nullopt;
  }
  char mode[8];
  // Shows the permission bits, setuid and sticky included, as four octal digits: rw-rw-r-- gives
  // "0664". That is five bytes with the terminator, within 8.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  // Write access for group or others is fatal; read access for others only warns, and read access
  // for the group is not reported.
  if (status.st_mode & (S_IWGRP | S_IWOTH)) {
    problem = "the password file " + name + " may be changed by other users (mode " + mode +
              "), who could give themselves a password; make it writable by its owner alone: "
              "chmod go-w " + name;
    return std::nullopt;
  }
  if (status.st_mode & S_IROTH)
    warnings.push_back("the password file " + name + " may be read by every user of this machine "
                       "(mode " + std::string(mode) + "), who could try to crack its hashes; "
                       "chmod o-r " + name);
  // Checked after the mode, so a large file that others may write is reported for its mode.
  if (static_cast<size_t>(status.st_size) > kMaxFileBytes) {
    problem = "the password file " + name + " is larger than 1 MiB; is it the right file?";
    return std::nullopt;
  }
  // The buffer is sized from st_size. If the file shrinks meanwhile, the n == 0 break and the
  // resize keep only what was read; bytes added beyond st_size are not read.
  std::string text(static_cast<size_t>(status.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    // A read interrupted by a signal is retried rather than failing the load.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = "cannot read the password file " + name + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return Parse(text, name, problem);
}

// Parse and Load never return an empty file, so this applies only to a default-constructed one,
// which then refuses everyone.
bool PasswordFile::Verify(std::string_view user, std::string_view password) const {
  if (entries_.empty()) return false;
  const Entry* entry = nullptr;
  // The loop does not stop at a match and keeps the last match found. Parse refuses duplicate
  // users, so at most one entry matches.
  for (const Entry& candidate : entries_)
    if (candidate.user == user) entry = &candidate;
  // An unknown user is hashed against the first entry, so that it costs as
  // much as a known one, and fails.
  const std::string& hash = entry ? entry->hash : entries_.front().hash;
  const std::string secret(password);  // crypt_r wants a C string
  // make_unique value-initialises the struct, which zeroes every byte of it.
  auto data = std::make_unique<crypt_data>();  // zeroed, as crypt_r asks
  const char* result = crypt_r(secret.c_str(), hash.c_str(), data.get());
  // For the right password, crypt_r returns the whole stored hash string, salt and settings
  // included, so the two are compared in full.
  const bool same = result != nullptr && EqualInConstantTime(result, hash);
  // Wipes crypt_r's work area before it is freed.
  explicit_bzero(data.get(), sizeof *data);
  // c_str stops at the first NUL, so "secret\0x" would hash as "secret". That case is refused only
  // after hashing, which keeps its cost the same. An unknown user fails here even when the
  // password matches the first entry's hash.
  return entry != nullptr && same && password.find('\0') == std::string_view::npos;
}

}  // namespace vessaro::access
