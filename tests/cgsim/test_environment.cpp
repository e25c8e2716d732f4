// SPDX-License-Identifier: LGPL-2.1-or-later
// The simulator's defaults at load and the CGSIM_* environment variables:
// parsed directly, and seen by a child process started with them.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vessaro/CGSim.h>
#include <vessaro/CGVidEx.h>
#include <opencv2/imgcodecs.hpp>

#include "Environment.h"

// Read by RunChild to copy the parent's environment for the child.
extern char** environ;

namespace {

using vessaro::cgsim::Defaults;
using vessaro::cgsim::ReadDefaults;

// Feeds ReadDefaults a lookup backed by the map instead of the process environment; a name not in
// the map looks unset (nullptr). Complaints are appended to the caller's vector.
Defaults Read(const std::map<std::string, std::string>& variables,
              std::vector<std::string>& complaints) {
  return ReadDefaults(
      [&](const char* name) -> const char* {
        auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second.c_str();
      },
      complaints);
}

// With nothing set: four cards, 25 frames per second, 64 MiB of memory, tracing off and no source
// files.
TEST(EnvironmentTest, WithoutVariablesTheDefaultsHold) {
  std::vector<std::string> complaints;
  const Defaults d = Read({}, complaints);
  EXPECT_EQ(d.cardTotal, 4);
  EXPECT_EQ(d.framesPerSecond, 25.0);
  EXPECT_EQ(d.staticMemoryBytes, size_t{64} << 20);
  EXPECT_FALSE(d.trace);
  for (const std::string& source : d.sources) EXPECT_TRUE(source.empty());
  EXPECT_TRUE(complaints.empty());
}

// CGSIM_SOURCEn fills sources[n - 1], so SOURCE16 lands at index 15. Memory sizes take k, M or G
// as powers of 1024, e.g. "2k" is 2048. The largest accepted size is 2147483647, and "2G"
// (2147483648) is one byte over. A frame rate above 1000 is clamped to 1000 without complaint, and
// 0 cards or 0 frames per second are accepted.
TEST(EnvironmentTest, EveryVariableChangesItsDefault) {
  std::vector<std::string> complaints;
  const Defaults d = Read({{"CGSIM_CARDS", "16"},
                           {"CGSIM_FPS", "12.5"},
                           {"CGSIM_STATIC_MEMORY", "3M"},
                           {"CGSIM_TRACE", "1"},
                           {"CGSIM_SOURCE1", "/pictures/one.png"},
                           {"CGSIM_SOURCE16", "/pictures/clip"}},
                          complaints);
  EXPECT_EQ(d.cardTotal, 16);
  EXPECT_EQ(d.framesPerSecond, 12.5);
  EXPECT_EQ(d.staticMemoryBytes, size_t{3} << 20);
  EXPECT_TRUE(d.trace);
  EXPECT_EQ(d.sources[0], "/pictures/one.png");
  EXPECT_EQ(d.sources[15], "/pictures/clip");
  EXPECT_TRUE(complaints.empty());

  struct Size {
    const char* text;
    size_t bytes;
  };
  for (const Size& s : {Size{"0", 0}, Size{"1000", 1000}, Size{"2k", 2048},
                        Size{"1G", size_t{1} << 30}, Size{"2147483647", 2147483647u}}) {
    EXPECT_EQ(Read({{"CGSIM_STATIC_MEMORY", s.text}}, complaints).staticMemoryBytes, s.bytes)
        << s.text;
  }
  EXPECT_EQ(Read({{"CGSIM_FPS", "0"}}, complaints).framesPerSecond, 0.0);
  EXPECT_EQ(Read({{"CGSIM_FPS", "5000"}}, complaints).framesPerSecond, 1000.0);
  EXPECT_EQ(Read({{"CGSIM_CARDS", "0"}}, complaints).cardTotal, 0);
  EXPECT_TRUE(complaints.empty());
}

// Each map holds one unusable value: more than 16 cards, a negative number, words, an empty
// string, NaN, a size too large or with a unit text, or a trace flag other than a number. Each
// gives exactly one complaint naming the variable, and every default stays as it was.
TEST(EnvironmentTest, UnusableValuesKeepTheDefaultAndAreReported) {
  const std::map<std::string, std::string> bad[] = {
      {{"CGSIM_CARDS", "17"}},         {{"CGSIM_CARDS", "-1"}},
      {{"CGSIM_CARDS", "two"}},        {{"CGSIM_CARDS", ""}},
      {{"CGSIM_FPS", "-5"}},           {{"CGSIM_FPS", "fast"}},
      {{"CGSIM_FPS", "nan"}},          {{"CGSIM_STATIC_MEMORY", "2G"}},
      {{"CGSIM_STATIC_MEMORY", "-1"}}, {{"CGSIM_STATIC_MEMORY", "12 MB"}},
      {{"CGSIM_TRACE", "yes"}},
  };
  for (const auto& variables : bad) {
    std::vector<std::string> complaints;
    const Defaults d = Read(variables, complaints);
    const std::string& name = variables.begin()->first;
    ASSERT_EQ(complaints.size(), 1u) << name << "=" << variables.begin()->second;
    EXPECT_NE(complaints[0].find(name), std::string::npos) << complaints[0];
    EXPECT_EQ(d.cardTotal, 4);
    EXPECT_EQ(d.framesPerSecond, 25.0);
    EXPECT_EQ(d.staticMemoryBytes, size_t{64} << 20);
    EXPECT_FALSE(d.trace);
  }
}

// ---- A child process loads the simulator with a chosen environment ----

std::string SelfPath() {
  // Path of the running test executable; empty if the link cannot be read.
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

/// Runs this program with `--report` and an environment of the parent's
/// variables less every CGSIM_*, plus `extra`; returns what the child printed.
std::string RunChild(const std::vector<std::string>& extra) {
  // envp points into `variables`, so the vector must not change or go away before posix_spawn
  // returns.
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "CGSIM_", 6) != 0) variables.emplace_back(*e);
  variables.insert(variables.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string self = SelfPath();
  std::string flag = "--report";
  char* argv[] = {self.data(), flag.data(), nullptr};

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, and the child closes its copy of the
  // read end.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string output;
  char buffer[256];
  // Reads until end-of-file before waiting, so a child filling the pipe is never left blocked.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(pipeFds[0]);
  // Checked only after the read; if the spawn failed, the read ended at once because no writer
  // remained.
  if (spawned != 0) return "spawn failed";
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) output += " (child failed)";
  return output;
}

/// What the child reports: the simulator as it found it at load.
int Report() {
  // The callback is a lambda without captures so that it can be passed as a plain function
  // pointer; the mutex, condition and counter reach it through the context pointer instead.
  std::mutex mutex;
  std::condition_variable called;
  int calls = 0;
  struct Context {
    std::mutex* mutex;
    std::condition_variable* called;
    int* calls;
  } context{&mutex, &called, &calls};
  auto callback = [](tagSANP_INFO* info) {
    auto* c = static_cast<Context*>(info->context);
    std::lock_guard<std::mutex> lock(*c->mutex);
    ++*c->calls;
    c->called->notify_all();
    return 1;
  };
  int cards = -1;
  CGGetCardTotal(&cards);
  // Tracing counts as on when this process's own CGGetCardTotal call shows up in the trace.
  const bool traced = std::strstr(CGSimTrace(), "CGGetCardTotal\n") != nullptr;
  std::printf("cards=%d fps=%g memory=%zu trace=%d", cards, CGSimGetFrameRate(),
              CGSimGetStaticMemorySize(), traced ? 1 : 0);
  HCG handle = 0;
  // With no cards the line ends after the trace field, as the zero-card case expects.
  if (cards >= 1 && BeginCGCard(1, &handle) == CG_OK) {
    CGSetVideoFormat(handle, VIDEO_FORMAT_RGB888);
    CGSetOutputWindow(handle, 0, 0, 8, 8);
    CGOpenSnapEx(handle, callback, &context);
    CGStartSnapEx(handle, 0, 1, 2);
    // Free-running cards call back by themselves; others on request.
    if (CGSimGetFrameRate() == 0) CGSimDeliverFrames(1, 1);
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Waits up to 20 seconds for the first callback whether the card is free-running or was
      // asked for a frame.
      called.wait_for(lock, std::chrono::seconds(20), [&] { return calls > 0; });
    }
    CGCloseSnapEx(handle);
    HCGMEM memory = 0;
    void* address = nullptr;
    CGStaticMemLock(0, 3, &memory, &address);
    const auto* p = static_cast<const uint8_t*>(address);
    // The first three bytes of slot 0 in RGB888; the picture's bytes 10, 20, 30 are reported in
    // the order OpenCV stored them.
    std::printf(" frames=%d pixel=%d,%d,%d", calls > 0 ? 1 : 0, p[0], p[1], p[2]);
    CGStaticMemUnlock(memory);
    EndCGCard(handle);
  }
  std::printf("\n");
  return 0;
}

// Only the prefix is compared; the pixel of a card without a source is not checked.
TEST(EnvironmentTest, ALoadedSimulatorStartsWithTheDefaults) {
  const std::string report = RunChild({});
  EXPECT_EQ(report.rfind("cards=4 fps=25 memory=67108864 trace=0 frames=1 pixel=", 0), 0u)
      << report;
}

// The process id in the file name keeps concurrent runs from sharing one picture.
TEST(EnvironmentTest, ALoadedSimulatorTakesTheEnvironment) {
  const std::filesystem::path picture =
      std::filesystem::temp_directory_path() / ("cgsim-env-" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(cv::imwrite(picture.string(), cv::Mat(4, 4, CV_8UC3, cv::Scalar(10, 20, 30))));
  const std::string report = RunChild({"CGSIM_CARDS=2", "CGSIM_FPS=0", "CGSIM_STATIC_MEMORY=1M",
                                       "CGSIM_TRACE=1", "CGSIM_SOURCE1=" + picture.string()});
  std::filesystem::remove(picture);
  EXPECT_EQ(report, "cards=2 fps=0 memory=1048576 trace=1 frames=1 pixel=10,20,30\n");
  // With zero cards no capture runs, so the report stops after the trace field.
  EXPECT_EQ(RunChild({"CGSIM_CARDS=0"}), "cards=0 fps=25 memory=67108864 trace=0\n");
}

}  // namespace

// A child started with exactly "--report" prints its report and exits before Google Test starts;
// any other arguments run the tests.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--report") == 0) return Report();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
