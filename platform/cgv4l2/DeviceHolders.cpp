// SPDX-License-Identifier: LGPL-2.1-or-later
#include "DeviceHolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace vessaro::cgv4l2 {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

/// A decimal number that is the whole of `text`, or -1.
int NumberOf(const char* text) {
  // Requires a leading digit, so "+5", " 5", "-1" and "" give -1 even where strtol would parse
  // them. Trailing text such as "12a" fails the end check. Example: "812" gives 812.
  if (*text < '0' || *text > '9') return -1;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' && value <= INT_MAX ? static_cast<int>(value) : -1;
}

/// Where a symbolic link points; empty when it is none or cannot be read.
std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  // A target that fills the whole buffer may have been cut short, so it is dropped rather than
  // compared. readlink writes no terminator, hence the explicit length.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return {};
  return std::string(target, static_cast<size_t>(length));
}

/// A process's comm, fit for a message: one line, printable ASCII.
std::string ProcessName(const std::string& folder) {
  const int fd = open((folder + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[64];
  // A single read of at most 64 bytes; a longer comm would be cut there.
  const ssize_t length = read(fd, text, sizeof text);
  close(fd);
  if (length <= 0) return {};
  // Strips the newline that ends a /proc comm file, and any NUL bytes, before unprintable bytes
  // are masked.
  std::string name(text, static_cast<size_t>(length));
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  for (char& c : name)
    if (c < 0x20 || c > 0x7e) c = '?';
  return name;
}

/// The numeric entries of `folder`, in order, at most `limit` of them;
/// `more` tells whether there were others. False when it cannot be read.
bool NumberedEntries(const std::string& folder, int limit, std::vector<int>& numbers,
                     bool& more) {
  Dir dir(opendir(folder.c_str()));
  // On failure, numbers and more are left untouched, and errno still holds opendir's error;
  // FindHolders reads that errno.
  if (!dir) return false;
  more = false;
  while (const dirent* entry = readdir(dir.get())) {
    const int number = NumberOf(entry->d_name);
    if (number < 0) continue;
    // The limit is checked before adding, so more is set only when a further numeric entry exists
    // beyond the limit already kept. readdir order is arbitrary, so which entries are kept is too;
    // they are sorted only afterwards.
    if (static_cast<int>(numbers.size()) == limit) {
      more = true;
      break;
    }
    numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  return true;
}

}  // namespace

HolderSearch FindHolders(const std::string& procRoot, const std::string& device, int selfPid,
                         int ownFd, const HolderBounds& bounds) {
  HolderSearch search;
  // Both spellings are compared because fd links in /proc show resolved paths. For example, a
  // symlink /dev/v4l/by-id/x pointing to /dev/video0 still matches a link that reads /dev/video0.
  std::vector<std::string> names{device};
  if (char* resolved = realpath(device.c_str(), nullptr)) {
    if (device != resolved) names.emplace_back(resolved);
    std::free(resolved);
  }
  std::vector<int> pids;
  // An unreadable procRoot returns an empty search, which DescribeHolders words as no visible
  // process holding the device.
  if (!NumberedEntries(procRoot, bounds.maxProcesses, pids, search.cut)) return search;
  for (const int pid : pids) {
    // The bounds are checked before each process. Once maxHolders are named or the link budget is
    // spent, the remaining processes are skipped and cut records that.
    if (search.holders.size() == bounds.maxHolders || search.linksRead == bounds.maxLinks) {
      search.cut = true;
      break;
    }
    const std::string folder = procRoot + "/" + std::to_string(pid);
    std::vector<int> fds;
    bool more = false;
    // NumberedEntries keeps opendir's errno, so ENOENT here means the process ended between the
    // two directory reads.
    if (!NumberedEntries(folder + "/fd", bounds.maxLinks, fds, more)) {
      // Another user's process (EACCES), unless it has ended meanwhile.
      if (errno != ENOENT) ++search.unreadable;
      continue;
    }
    // Never negative, because the check at the top of the loop keeps linksRead below maxLinks.
    // Example: maxLinks 100, linksRead 95, 10 descriptors found; only 5 are looked at and cut is
    // set.
    const size_t budget = static_cast<size_t>(bounds.maxLinks - search.linksRead);
    if (more || fds.size() > budget) {
      search.cut = true;
      fds.resize(std::min(fds.size(), budget));
    }
    search.linksRead += static_cast<int>(fds.size());
    const bool holds = std::any_of(fds.begin(), fds.end(), [&](int fd) {
      // Only the card's own descriptor is skipped. Any other descriptor of this process on the
      // device still makes it a holder, with self set.
      if (pid == selfPid && fd == ownFd) return false;
      const std::string target = LinkTarget(folder + "/fd/" + std::to_string(fd));
      return std::find(names.begin(), names.end(), target) != names.end();
    });
    if (holds) search.holders.push_back({pid, ProcessName(folder), pid == selfPid});
  }
  return search;
}

std::string DescribeHolders(const std::string& device, const HolderSearch& search) {
  std::string text;
  if (!search.holders.empty()) {
    text = device + " is open in ";
    for (size_t i = 0; i < search.holders.size(); ++i) {
      const DeviceHolder& holder = search.holders[i];
      // Joins with ", " and puts " and " before the last holder, so three holders read "A, B and
      // C".
      if (i > 0) text += i + 1 == search.holders.size() ? " and " : ", ";
      if (holder.self) text += "this program itself (";
      text += "process " + std::to_string(holder.pid);
      // For self, the name follows inside the parenthesis already opened; otherwise it opens one.
      // Example: "this program itself (process 40, grab)" versus "process 812 (grab)".
      if (!holder.name.empty()) text += (holder.self ? ", " : " (") + holder.name;
      if (holder.self || !holder.name.empty()) text += ")";
    }
    if (search.cut) text += " (perhaps more: the search stopped at its bound)";
    text += search.holders.size() == 1 ? "; stop that program, or choose another card."
                                       : "; stop those programs, or choose another card.";
    return text;
  }
  // Reached with no holders, including when procRoot could not be read at all.
  text = "No process this user can see has " + device + " open";
  if (search.unreadable > 0)
    text += " (" + std::to_string(search.unreadable) + " process" +
            (search.unreadable == 1 ? "" : "es") + " of other users could not be looked into)";
  if (search.cut) text += " (the search stopped at its bound before the last process)";
  text += "; as root, 'fuser -v " + device + "' names the program that holds it.";
  return text;
}

}  // namespace vessaro::cgv4l2
