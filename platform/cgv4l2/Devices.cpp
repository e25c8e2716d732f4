// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include <vessaro/CGVideo.h>

#include "Mapping.h"

namespace vessaro::cgv4l2 {

int Xioctl(int fd, unsigned long request, void* argument) {
  for (;;) {
    // Any result other than -1 counts as success, including the positive results some requests
    // return.
    if (ioctl(fd, request, argument) != -1) return 0;
    // errno is read at once, before another call can change it. An EINTR loops and asks again.
    if (errno != EINTR) return -errno;
  }
}

int StatusOfErrno(int error) {
  switch (error) {
    case ENODEV:
    case ENXIO:
      return CG_ERR_DEVICE_GONE;
    case EBUSY:
      return CG_ERR_DEVICE_BUSY;
    case EACCES:
    case EPERM:
      return CG_ERR_DEVICE_ACCESS;
    // Every errno not listed above, EINVAL included, becomes the generic device status.
    default:
      return CG_ERR_DEVICE;
  }
}

namespace {

void ReportNoAccessOnce(const std::string& path) {
  // Function-local statics are built once, thread-safely. The message is printed outside the lock,
  // so a slow stderr does not hold up other threads.
  static std::mutex mutex;  // guards reported
  static std::set<std::string> reported;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // insert returns false for a path already in the set, so each path is reported at most once
    // per process.
    if (!reported.insert(path).second) return;
  }
  std::fprintf(stderr,
               "cgv4l2: %s: no permission to open it; add the user to the group that owns it "
               "(video) to use it as a card\n",
               path.c_str());
}

}  // namespace

bool CanStream(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) ReportNoAccessOnce(path);
    return false;
  }
  v4l2_capability capability{};
  const bool known = Xioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
  // Closed before the answer is examined, so the descriptor is released on both outcomes.
  close(fd);
  if (!known) return false;
  // When the driver sets V4L2_CAP_DEVICE_CAPS, device_caps describes this node alone; capabilities
  // then covers the whole device, possibly including other nodes.
  const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                         : capability.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

std::vector<std::string> VideoNodes(const std::string& folder) {
  std::vector<std::pair<int, std::string>> nodes;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const int number = VideoNodeNumber(entry->d_name);
      // Names that are not video nodes, and names like "video12x", give -1 and are skipped.
      if (number >= 0) nodes.emplace_back(number, folder + "/" + entry->d_name);
    }
    closedir(dir);
  }
  // Sorted by number rather than by name, so video10 comes after video2.
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> paths;
  for (auto& node : nodes) paths.push_back(std::move(node.second));
  return paths;
}

std::vector<std::string> CardDevices() {
  std::array<std::string, kMaxCards> named;
  for (int card = 1; card <= kMaxCards; ++card) {
    const std::string variable = "CGV4L2_DEVICE" + std::to_string(card);
    if (const char* value = std::getenv(variable.c_str())) named[card - 1] = DevicePath(value);
  }
  std::vector<std::string> found;
  for (const std::string& path : VideoNodes("/dev")) {
    // Devices named by a variable are skipped so they are not assigned twice. CanStream is never
    // asked of them, so a named device is used even if it cannot be opened now.
    if (std::find(named.begin(), named.end(), path) != named.end()) continue;
    if (CanStream(path)) found.push_back(path);
  }
  return AssignCards(named, found);
}

}  // namespace vessaro::cgv4l2
