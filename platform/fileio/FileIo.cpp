// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace vessaro::fileio {
namespace {

std::string ReasonOf(int error, const char* kind) {
  if (kind != nullptr) return std::string("it is ") + kind + ", not a regular file";
  if (error == 0) return {};
  return SystemReason(error);
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::close() {
  if (fd_ < 0) return 0;
  // The descriptor is released even when close reports an error; closing it
  // again could close another thread's new descriptor.
  const int result = ::close(release());
  return result == 0 ? 0 : errno;
}

std::string CleanPath(const std::string& path) {
  if (path.empty()) return path;
  const bool absolute = path.front() == '/';
  std::string clean = absolute ? "/" : "";
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view segment(path.data() + start, end - start);
    if (!segment.empty() && segment != ".") {
      if (!clean.empty() && clean.back() != '/') clean += '/';
      clean.append(segment);
    }
    start = end + 1;
  }
  if (clean.empty()) return ".";
  // A trailing separator says "a folder"; it stays.
  if (path.back() == '/' && clean.back() != '/') clean += '/';
  return clean;
}

std::string SystemReason(int error) {
  char buffer[256];
  // GNU strerror_r: returns the text, in `buffer` or a static string; unlike
  // strerror it is safe while other threads ask too.
  return ::strerror_r(error, buffer, sizeof buffer);
}

const char* NonRegularKind(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

std::string OpenedFile::reason() const { return ReasonOf(error, kind); }

std::string FileContents::reason() const { return ReasonOf(error, kind); }

OpenedFile OpenRegularFile(const std::string& path) {
  OpenedFile file;
  auto refuse = [&file](const struct stat& info) {
    file.fd = FileDescriptor();
    file.info = info;
    file.kind = NonRegularKind(info.st_mode);
    file.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return std::move(file);
  };
  // Look before opening: opening a device can have effects of its own.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    file.error = errno;
    return file;
  }
  if (!S_ISREG(before.st_mode)) return refuse(before);

  // Non-blocking, so a FIFO put in the file's place since the look above
  // cannot stop us here; no controlling terminal from a tty either.
  file.fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.fd.valid()) {
    file.error = errno;
    return file;
  }
  if (::fstat(file.fd.get(), &file.info) != 0) {
    file.error = errno;
    file.fd = FileDescriptor();
    return file;
  }
  if (!S_ISREG(file.info.st_mode)) return refuse(file.info);
  // A regular file reads the same either way; plain blocking reads from here.
  const int flags = ::fcntl(file.fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

int ReadToEnd(int fd, std::string& data) {
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    data.append(chunk, static_cast<size_t>(got));
  }
}

FileContents ReadRegularFile(const std::string& path) {
  FileContents contents;
  OpenedFile file = OpenRegularFile(path);
  contents.info = file.info;
  contents.error = file.error;
  contents.kind = file.kind;
  if (!file.ok()) return contents;
  if (file.info.st_size > 0) contents.data.reserve(static_cast<size_t>(file.info.st_size));
  contents.error = ReadToEnd(file.fd.get(), contents.data);
  if (contents.error != 0) contents.data.clear();
  return contents;
}

std::optional<int> ParseDecimal(std::string_view text, std::string_view blanks) {
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return std::nullopt;
  text = text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr int64_t kLimit = static_cast<int64_t>(INT_MAX) + 1;  // |INT_MIN|
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > kLimit) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace vessaro::fileio
