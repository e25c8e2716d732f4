#include "HostPath.h"

#include <unistd.h>

#include <vector>

namespace vessaro::win32 {

std::string HostExecutableDirectory() {
  // readlink does not say whether it truncated: grow until the answer fits.
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      // Like PathRemoveFileSpec: drop the last element and its separator.
      std::string::size_type slash = path.find_last_of('/');
      if (slash == std::string::npos) return {};
      if (slash == 0) return "/";
      return path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string HostFilePath(const std::string& fileName) {
  std::string dir = HostExecutableDirectory();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + fileName;
}

}  // namespace vessaro::win32
