// SPDX-License-Identifier: LGPL-2.1-or-later
#include "HostPath.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "FileIo.h"

namespace vessaro::win32 {
namespace {

constexpr const char* kExecutableLink = "/proc/self/exe";

std::mutex gLinkMutex;        // guards gLinkForTesting
std::string gLinkForTesting;  // empty: kExecutableLink

// Copied under the lock, so a concurrent SetExecutableLinkForTesting cannot change the string
// while it is read.
std::string ExecutableLink() {
  std::lock_guard<std::mutex> lock(gLinkMutex);
  return gLinkForTesting.empty() ? std::string(kExecutableLink) : gLinkForTesting;
}

}  // namespace

HostLocation FindHostExecutable() {
  const std::string link = ExecutableLink();
  // readlink does not say whether it truncated: grow until the answer fits.
  std::vector<char> buffer(256);
  for (;;) {
    // readlink adds no terminating NUL. Its result is the byte count, so only `length` bytes of
    // the buffer are used.
    ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      return {{},
              "the folder of the host executable cannot be told (reading " + link + ": " +
                  fileio::SystemReason(errno) + ")"};
    }
    // A result that fills the whole buffer may have been cut short, so only a strictly shorter one
    // is taken. If 256 bytes come back from a 256-byte buffer, the loop retries with 512.
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      // Like PathRemoveFileSpec: drop the last element and its separator.
      std::string::size_type slash = path.find_last_of('/');
      // A link text without any slash gives no folder, so it is reported as a problem rather than
      // read relative to the current directory.
      if (slash == std::string::npos) {
        return {{},
                "the folder of the host executable cannot be told (" + link + " gives \"" + path +
                    "\", which is not a full path)"};
      }
      // For an executable at "/tool" the slash is at 0. "/" is returned, because an empty
      // directory would mean it cannot be told.
      if (slash == 0) return {"/", {}};
      return {path.substr(0, slash), {}};
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string HostExecutableDirectory() { return FindHostExecutable().directory; }

std::string HostFilePath(const std::string& fileName) {
  std::string dir = HostExecutableDirectory();
  if (dir.empty()) return {};
  // Only "/" already ends in a separator. "/opt/app" and "x" give "/opt/app/x".
  if (dir.back() != '/') dir += '/';
  return dir + fileName;
}

void SetExecutableLinkForTesting(const std::string& link) {
  std::lock_guard<std::mutex> lock(gLinkMutex);
  gLinkForTesting = link;
}

}  // namespace vessaro::win32
