// SPDX-License-Identifier: LGPL-2.1-or-later
// Who holds a device, over a tree laid out as /proc is: the processes found,
// the card's own descriptor left out, processes that cannot be looked into,
// the bounds, and the sentence the message carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DeviceHolders.h"
#include "TestFiles.h"

namespace vessaro::cgv4l2 {
namespace {

namespace fs = std::filesystem;

constexpr int kSelf = 100;  // this process's number in the tree
constexpr int kOwnFd = 5;   // the card's own descriptor

/// One process of the tree: its name and where its descriptors point
/// ("DEV" for the device, "LINK" for the device's symbolic link); no `fd`
/// folder when `readable` is false (as another user's process looks).
struct Process {
  int pid;
  std::string comm;
  std::vector<std::pair<int, std::string>> fds;
  bool readable = true;
};

struct Case {
  const char* what;
  std::vector<Process> processes;
  bool deviceByLink;  // the device named through its symbolic link
  HolderBounds bounds;
  std::vector<int> holders;
  const char* sentence;  // with DEV for the device's path as named
};

TEST(DeviceHoldersTest, FindsTheProcessesThatHoldTheDevice) {
  const HolderBounds all;
  const Case cases[] = {
      {"one other process",
       {{812, "vessaro2-grab\n", {{0, "/dev/null"}, {3, "DEV"}}}, {900, "bash\n", {{0, "/dev/tty"}}}},
       false, all, {812},
       "DEV is open in process 812 (vessaro2-grab); stop that program, or choose another card."},
      {"a descriptor to the device's resolved path, the device named through a link",
       {{812, "grabber\n", {{4, "DEV"}}}}, true, all, {812},
       "DEV is open in process 812 (grabber); stop that program, or choose another card."},
      {"a descriptor to the link itself", {{812, "grabber\n", {{4, "LINK"}}}}, true, all, {812},
       "DEV is open in process 812 (grabber); stop that program, or choose another card."},
      {"two holders, by number, the unnamed one by its number alone",
       {{30, "b\n", {{3, "DEV"}}}, {7, "", {{9, "DEV"}}}}, false, all, {7, 30},
       "DEV is open in process 7 and process 30 (b); stop those programs, or choose another "
       "card."},
      {"the card's own descriptor is no holder",
       {{kSelf, "host\n", {{kOwnFd, "DEV"}}}}, false, all, {},
       "No process this user can see has DEV open; as root, 'fuser -v DEV' names the program "
       "that holds it."},
      {"this program through another descriptor",
       {{kSelf, "host\n", {{kOwnFd, "DEV"}, {6, "DEV"}}}}, false, all, {kSelf},
       "DEV is open in this program itself (process 100, host); stop that program, or choose "
       "another card."},
      {"processes that cannot be looked into are said plainly",
       {{1, "init\n", {}, false}, {2, "kthreadd\n", {}, false}, {812, "x\n", {{1, "/dev/null"}}}},
       false, all, {},
       "No process this user can see has DEV open (2 processes of other users could not be "
       "looked into); as root, 'fuser -v DEV' names the program that holds it."},
      {"a name made printable",
       {{812, "bad\x1bname\n", {{3, "DEV"}}}}, false, all, {812},
       "DEV is open in process 812 (bad?name); stop that program, or choose another card."},
      {"the bound on descriptors ends the search",
       {{811, "a\n", {{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}}},
        {812, "b\n", {{3, "DEV"}}}},
       false, {32768, 3, 4}, {},
       "No process this user can see has DEV open (the search stopped at its bound before the "
       "last process); as root, 'fuser -v DEV' names the program that holds it."},
      {"the bound on holders names the first and says there may be more",
       {{812, "a\n", {{3, "DEV"}}}, {813, "b\n", {{3, "DEV"}}}}, false, {32768, 65536, 1}, {812},
       "DEV is open in process 812 (a) (perhaps more: the search stopped at its bound); stop "
       "that program, or choose another card."},
  };
  const fs::path root = testing::FreshTestFolder(fs::current_path() / "holders");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = root / std::to_string(&c - cases);
    const fs::path proc = folder / "proc";
    fs::create_directories(folder / "dev");
    const fs::path device = folder / "dev" / "video0";
    const fs::path link = folder / "dev" / "by-path";
    testing::WriteFile(device, "");
    fs::create_symlink(device, link);
    // Entries of /proc that are no processes.
    fs::create_directories(proc / "sys");
    fs::create_directories(proc / "12abc" / "fd");
    fs::create_symlink(device, proc / "12abc" / "fd" / "3");
    fs::create_symlink(proc / std::to_string(kSelf), proc / "self");
    for (const Process& p : c.processes) {
      const fs::path dir = proc / std::to_string(p.pid);
      fs::create_directories(dir);
      testing::WriteFile(dir / "comm", p.comm);
      if (!p.readable) {
        testing::WriteFile(dir / "fd", "");  // opendir fails, as EACCES would
        continue;
      }
      fs::create_directories(dir / "fd");
      for (const auto& [fd, target] : p.fds)
        fs::create_symlink(target == "DEV" ? device : target == "LINK" ? link : fs::path(target),
                           dir / "fd" / std::to_string(fd));
    }
    const std::string named = (c.deviceByLink ? link : device).string();
    const HolderSearch search = FindHolders(proc.string(), named, kSelf, kOwnFd, c.bounds);
    std::vector<int> pids;
    for (const DeviceHolder& holder : search.holders) pids.push_back(holder.pid);
    EXPECT_EQ(pids, c.holders);
    std::string sentence = c.sentence;
    for (size_t at; (at = sentence.find("DEV")) != std::string::npos;)
      sentence.replace(at, 3, named);
    EXPECT_EQ(DescribeHolders(named, search), sentence);
  }
  fs::remove_all(root);
}

// The real /proc: this process holding a file of its own is found, named by
// its comm, and the descriptor given as the card's is left out.
TEST(DeviceHoldersTest, FindsThisProcessInTheRealProc) {
  const fs::path folder = testing::FreshTestFolder(fs::current_path() / "holders");
  const fs::path file = folder / "device";
  testing::WriteFile(file, "");
  FILE* first = std::fopen(file.c_str(), "r");
  FILE* second = std::fopen(file.c_str(), "r");
  ASSERT_TRUE(first && second);
  const HolderSearch found = FindHolders("/proc", file.string(), getpid(), fileno(first));
  ASSERT_EQ(found.holders.size(), 1u);
  EXPECT_EQ(found.holders[0].pid, getpid());
  EXPECT_TRUE(found.holders[0].self);
  EXPECT_FALSE(found.holders[0].name.empty());
  std::fclose(second);
  const HolderSearch own = FindHolders("/proc", file.string(), getpid(), fileno(first));
  EXPECT_TRUE(own.holders.empty()) << "the card's own descriptor";
  std::fclose(first);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vessaro::cgv4l2
