// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SettingsFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FileIo.h"

namespace vessaro::parvel {
namespace {

using fileio::FileDescriptor;

std::string directoryOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

// A name beside `target` that no other writer uses: process id and a
// process-wide counter; O_EXCL catches leftovers of a crashed process.
std::atomic<unsigned> gTemporaryCounter{0};

std::string temporaryName(const std::string& target) {
  std::string::size_type slash = target.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return dir + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(gTemporaryCounter.fetch_add(1));
}

}  // namespace

ReplaceOutcome ReplaceFile(const std::string& path, std::string_view data) {
  // Replace the target of a link, not the link.
  std::string target = path;
  if (std::unique_ptr<char, decltype(&std::free)> real{::realpath(path.c_str(), nullptr),
                                                       &std::free}) {
    target = real.get();
  }
  struct stat old {};
  const bool hadOld = ::stat(target.c_str(), &old) == 0;
  ReplaceOutcome outcome;
  outcome.hadFile = hadOld;
  outcome.folder = directoryOf(target);
  const auto failed = [&outcome](int error) {
    outcome.error = error;
    return outcome;
  };

  std::string temporary;
  int fdValue = -1;
  for (int attempt = 0; attempt < 100 && fdValue < 0; ++attempt) {
    temporary = temporaryName(target);
    fdValue = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fdValue < 0 && errno != EEXIST) {
      outcome.inFolder = true;
      return failed(errno);
    }
  }
  if (fdValue < 0) return failed(EEXIST);
  FileDescriptor fd(fdValue);

  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return failed(error);
  };
  if (hadOld) {
    // Owner first: changing it may clear set-id bits that fchmod then restores.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Not allowed for an ordinary user: the file becomes the writer's.
    }
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(errno);
  }
  if (int error = writeAll(fd.get(), data)) return fail(error);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (int error = fd.close()) return fail(error);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);

  // The rename itself reaches the disk with the directory.
  FileDescriptor dir(::open(outcome.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return outcome;
}

}  // namespace vessaro::parvel
