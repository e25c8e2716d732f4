// SPDX-License-Identifier: LGPL-2.1-or-later
// Floors measured in the same run as the call they judge, so that a figure
// reads as a ratio ("1.3x memcpy") whatever machine it ran on; and the
// fresh-process runs behind the "first call" figures.
#pragma once

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace vessaro::bench {

/// Seconds for one memcpy of `bytes` between two warm buffers (best of many).
inline double MemcpyFloorSeconds(size_t bytes) {
  std::vector<unsigned char> source(bytes, 1), destination(bytes, 0);
  double best = 1e9;
  for (int round = 0; round < 50; ++round) {
    auto start = std::chrono::steady_clock::now();
    std::memcpy(destination.data(), source.data(), bytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

/// A memcpy of the bytes a picture call hands out, from one source block per
/// picture into one destination block per picture, as the call itself
/// copies them; run in the same benchmark loop as the call, so that both
/// meet the same caches and the same machine load.
class MemcpyFloor {
 public:
  explicit MemcpyFloor(const std::vector<size_t>& blocks) : blocks_(blocks) {
    for (size_t bytes : blocks) {
      sources_.emplace_back(bytes, 1);
      destinations_.emplace_back(bytes, 0);
    }
  }
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < blocks_.size(); ++i)
      std::memcpy(destinations_[i].data(), sources_[i].data(), blocks_[i]);
    benchmark::ClobberMemory();
    total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs_;
  }
  double meanSeconds() const { return runs_ ? total_ / runs_ : 0; }

 private:
  std::vector<size_t> blocks_;
  std::vector<std::vector<unsigned char>> sources_;
  std::vector<std::vector<unsigned char>> destinations_;
  double total_ = 0;
  long runs_ = 0;
};

/// Seconds for what any call pays that hands out new blocks the caller then
/// frees: malloc of each block, a memcpy into it and free, as a host that
/// releases its pictures after each call makes the allocator do (mean of
/// many rounds, so that page faults and heap trimming are counted).
inline double FreshMemcpyFloorSeconds(const std::vector<size_t>& blocks) {
  size_t largest = 0;
  for (size_t b : blocks) largest = std::max(largest, b);
  std::vector<unsigned char> source(largest, 1);
  std::vector<void*> made(blocks.size());
  const int rounds = 30;
  auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      made[i] = std::malloc(blocks[i]);
      std::memcpy(made[i], source.data(), blocks[i]);
      benchmark::DoNotOptimize(made[i]);
    }
    benchmark::ClobberMemory();
    for (void* block : made) std::free(block);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

/// Times the benchmark loop body with a steady clock; `Add` after each run.
class LoopTimer {
 public:
  void Start() { start_ = std::chrono::steady_clock::now(); }
  void Stop() {
    total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    ++runs_;
  }
  double meanSeconds() const { return runs_ ? total_ / runs_ : 0; }

 private:
  std::chrono::steady_clock::time_point start_;
  double total_ = 0;
  long runs_ = 0;
};

/// Adds "<name>_us" (the floor) and "x_<name>" (mean time / floor) counters.
inline void ReportAgainstFloor(benchmark::State& state, const char* name, double meanSeconds,
                               double floorSeconds) {
  state.counters[std::string(name) + "_us"] = floorSeconds * 1e6;
  state.counters[std::string("x_") + name] = floorSeconds > 0 ? meanSeconds / floorSeconds : 0;
}

/// The argument that makes a benchmark program run one fresh-process
/// measurement (ChildMain) instead of the benchmarks.
inline constexpr const char* kChildFlag = "--fresh-process";

/// Runs this program again as `kChildFlag arguments...` and returns the
/// numbers it prints on its standard output (none when it fails): seconds
/// first, then any other figures. The child starts with an untouched heap,
/// as a host's first call does. `environment` entries ("NAME=value") are
/// added to this process's environment for the child.
inline std::vector<double> FiguresInFreshProcess(const std::vector<std::string>& arguments,
                                                 const std::vector<std::string>& environment = {}) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  std::vector<std::string> words{"/proc/self/exe", kChildFlag};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<std::string> variables(environment);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  char buffer[256];
  ssize_t got;
  while (spawned == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, got);
  close(pipeEnds[0]);
  if (spawned != 0) return {};
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::vector<double> figures;
  const char* at = output.c_str();
  for (char* end = nullptr;; at = end) {
    const double figure = std::strtod(at, &end);
    if (end == at) break;
    figures.push_back(figure);
  }
  return figures;
}

/// The seconds FiguresInFreshProcess gives, -1 when the child failed.
inline double SecondsInFreshProcess(const std::vector<std::string>& arguments) {
  const std::vector<double> figures = FiguresInFreshProcess(arguments);
  return figures.empty() ? -1 : figures[0];
}

/// Page faults of the calling thread so far (minor and major).
inline long PageFaults() {
  struct rusage usage {};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

/// The process's resident set in MiB, from /proc/self/statm.
inline double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

/// The child's side: prints the seconds for SecondsInFreshProcess.
inline int PrintSeconds(double seconds) {
  std::printf("%.9f\n", seconds);
  return 0;
}

/// Seconds a fresh process takes to malloc the blocks and memcpy into them:
/// the floor of a first call that hands out new pictures of these sizes.
inline double FirstMemcpySeconds(const std::vector<size_t>& blocks) {
  size_t largest = 0;
  for (size_t b : blocks) largest = std::max(largest, b);
  std::vector<unsigned char> source(largest, 1);
  std::vector<void*> made(blocks.size());
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < blocks.size(); ++i) {
    made[i] = std::malloc(blocks[i]);
    std::memcpy(made[i], source.data(), blocks[i]);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(made.data());
  for (void* block : made) std::free(block);
  return seconds;
}

/// Runs a fresh-process measurement `state.iterations()` times; the
/// iteration time is the child's own figure (SetIterationTime), so process
/// start-up is not counted. Returns the mean seconds; `means`, when given,
/// receives the mean of every figure the children printed (seconds first).
inline double RunFreshProcesses(benchmark::State& state, const std::vector<std::string>& arguments,
                                std::vector<double>* means = nullptr,
                                const std::vector<std::string>& environment = {}) {
  std::vector<double> totals;
  long runs = 0;
  for (auto _ : state) {
    const std::vector<double> figures = FiguresInFreshProcess(arguments, environment);
    if (figures.empty() || figures[0] < 0) {
      state.SkipWithError("the fresh process failed");
      break;
    }
    state.SetIterationTime(figures[0]);
    totals.resize(std::max(totals.size(), figures.size()));
    for (size_t i = 0; i < figures.size(); ++i) totals[i] += figures[i];
    ++runs;
  }
  for (double& total : totals) total = runs ? total / runs : 0;
  if (means) *means = totals;
  return totals.empty() ? 0 : totals[0];
}

/// The child's side of a released-pictures run: `call` once (the first call,
/// not counted), then `timedCalls` times, timed; then for `footprintSeconds`
/// (VESSARO_BENCH_FOOTPRINT_SECONDS, default 1) more, watching the resident
/// set. Prints the mean seconds of a timed call, the resident MiB after the
/// first call, the largest seen and the last.
template <typename Call>
int PrintReleasedFigures(Call call, int timedCalls = 40) {
  call();
  const double afterFirst = ResidentMiB();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < timedCalls; ++i) call();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / timedCalls;
  const char* text = std::getenv("VESSARO_BENCH_FOOTPRINT_SECONDS");
  const double footprintSeconds = text ? std::strtod(text, nullptr) : 1.0;
  double largest = ResidentMiB();
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(footprintSeconds);
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 10; ++i) call();
    largest = std::max(largest, ResidentMiB());
  }
  std::printf("%.9f %.2f %.2f %.2f\n", seconds, afterFirst, largest, ResidentMiB());
  return 0;
}

/// Reports the resident-set figures of PrintReleasedFigures (`means` as
/// RunFreshProcesses gives them): after the first call, the largest, and
/// how much the largest exceeds the first.
inline void ReportFootprint(benchmark::State& state, const std::vector<double>& means) {
  if (means.size() < 4) return;
  state.counters["rss_first_MiB"] = means[1];
  state.counters["rss_max_MiB"] = means[2];
  state.counters["rss_growth_MiB"] = means[2] - means[1];
}

}  // namespace vessaro::bench
