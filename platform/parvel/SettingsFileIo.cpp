#include "SettingsFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vessaro::parvel {
namespace {

// Closes a descriptor it owns.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  /// Closes now; returns 0 or the errno of close.
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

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

int ReadWholeFile(const std::string& path, std::string& data) {
  data.clear();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (info.st_size > 0) data.reserve(static_cast<size_t>(info.st_size));
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      data.clear();
      return error;
    }
    if (got == 0) break;
    data.append(buffer, static_cast<size_t>(got));
  }
  return 0;
}

int ReplaceFile(const std::string& path, std::string_view data) {
  // Replace the target of a link, not the link.
  std::string target = path;
  if (std::unique_ptr<char, decltype(&std::free)> real{::realpath(path.c_str(), nullptr), &std::free}) {
    target = real.get();
  }
  struct stat old {};
  bool hadOld = ::stat(target.c_str(), &old) == 0;

  std::string temporary;
  int fdValue = -1;
  for (int attempt = 0; attempt < 100 && fdValue < 0; ++attempt) {
    temporary = temporaryName(target);
    fdValue = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fdValue < 0 && errno != EEXIST) return errno;
  }
  if (fdValue < 0) return EEXIST;
  FileDescriptor fd(fdValue);

  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return error;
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
  FileDescriptor dir(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return 0;
}

std::string SystemReason(int error) {
  char buffer[256];
  // GNU strerror_r: returns the text, in `buffer` or a static string.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace vessaro::parvel
