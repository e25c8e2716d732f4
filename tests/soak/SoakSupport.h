// SPDX-License-Identifier: LGPL-2.1-or-later
// Shared by the soak tests: how long and with which seed they run, the SDK
// failures injected in a cycle, the frame ledger kept from the simulator's
// counters and trace, and the heap in use.
//
// A cycle runs from one snapping start to its stop. Failures are planned while
// snapping is stopped and cancelled once it has stopped again, so the calls
// that can consume them (CGStaticMemLock on the snap threads, BeginCGCard and
// CGStartSnapEx on the host's thread) all fall inside the cycle and the
// failures consumed can be counted exactly: the first min(planned, calls)
// calls of each kind failed.
#pragma once

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <vessaro/CGSim.h>
#include <vessaro/CGVideo.h>
#include <vessaro/CardStatus.h>

#include "ChannelLimits.h"

namespace vessaro::soak {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

/// Seconds a soak runs unless VESSARO_SOAK_SECONDS says otherwise: short
/// enough for every CI build, sanitizers included.
inline constexpr double kDefaultSeconds = 3.0;
/// Free-running rate of every card: the simulator's highest, far above a
/// camera's, so that frames arrive during every host call.
inline constexpr double kFramesPerSecond = 1000.0;

struct SoakOptions {
  double seconds = kDefaultSeconds;
  uint64_t seed = 0;
};

/// VESSARO_SOAK_SECONDS (a positive number) and VESSARO_SOAK_SEED (to repeat
/// the random choices of an earlier run; the timing of the cards is never
/// repeated exactly). Prints both, so that a failing run can be repeated.
inline SoakOptions ReadSoakOptions(const char* name) {
  SoakOptions options;
  if (const char* text = std::getenv("VESSARO_SOAK_SECONDS")) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end != text && *end == '\0' && seconds > 0)
      options.seconds = seconds;
    else
      std::printf("VESSARO_SOAK_SECONDS=%s is not a positive number; using %g\n", text,
                  options.seconds);
  }
  if (const char* text = std::getenv("VESSARO_SOAK_SEED")) {
    options.seed = std::strtoull(text, nullptr, 10);
  } else {
    options.seed = (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  }
  std::printf("%s: %g seconds, seed %llu (VESSARO_SOAK_SEED=%llu repeats the choices)\n", name,
              options.seconds, static_cast<unsigned long long>(options.seed),
              static_cast<unsigned long long>(options.seed));
  std::fflush(stdout);
  return options;
}

/// SDK failures injected in one cycle: how many of the next calls of each
/// kind fail.
struct FailurePlan {
  int lockFailures = 0;
  int beginFailures = 0;
  int startFailures = 0;
  int code = CG_ERR_STATIC_MEMORY;

  bool none() const { return lockFailures == 0 && beginFailures == 0 && startFailures == 0; }
};

/// Draws a plan (about one cycle in two stays clean) and hands it to the
/// simulator. Snapping must be stopped.
inline FailurePlan PlanFailures(std::mt19937_64& random) {
  FailurePlan plan;
  std::uniform_int_distribution<int> percent(0, 99);
  static constexpr int kCodes[] = {CG_ERR_STATIC_MEMORY, CG_ERR_MEMORY_RANGE, CG_ERR_CARD_BUSY,
                                   CG_ERR_NO_CARD, -1000};
  plan.code = kCodes[std::uniform_int_distribution<size_t>(0, std::size(kCodes) - 1)(random)];
  if (percent(random) < 35) plan.lockFailures = std::uniform_int_distribution<int>(1, 12)(random);
  if (percent(random) < 20) plan.beginFailures = std::uniform_int_distribution<int>(1, 3)(random);
  if (percent(random) < 20) plan.startFailures = std::uniform_int_distribution<int>(1, 3)(random);
  if (plan.lockFailures) CGSimFailCall("CGStaticMemLock", plan.code, plan.lockFailures);
  if (plan.beginFailures) CGSimFailCall("BeginCGCard", plan.code, plan.beginFailures);
  if (plan.startFailures) CGSimFailCall("CGStartSnapEx", plan.code, plan.startFailures);
  return plan;
}

/// Cancels every plan. Snapping must be stopped.
inline void CancelFailures() {
  CGSimFailCall("CGStaticMemLock", 0, 0);
  CGSimFailCall("BeginCGCard", 0, 0);
  CGSimFailCall("CGStartSnapEx", 0, 0);
}

/// Trace lines of the calls a cycle is checked by.
struct TraceCounts {
  long long locks = 0;
  long long transforms = 0;
  long long unlocks = 0;
  long long begins = 0;
  long long starts = 0;
  long long lines = 0;
};

/// Counts the trace's lines by call name, without copying the trace.
inline TraceCounts CountTrace() {
  TraceCounts counts;
  auto starts = [](const char* line, const char* name) {
    const size_t length = std::strlen(name);
    return std::strncmp(line, name, length) == 0 && (line[length] == ' ' || line[length] == '\n');
  };
  for (const char* line = CGSimTrace(); *line != '\0';) {
    ++counts.lines;
    if (starts(line, "CGStaticMemLock"))
      ++counts.locks;
    else if (starts(line, "CGDataTransform"))
      ++counts.transforms;
    else if (starts(line, "CGStaticMemUnlock"))
      ++counts.unlocks;
    else if (starts(line, "BeginCGCard"))
      ++counts.begins;
    else if (starts(line, "CGStartSnapEx"))
      ++counts.starts;
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) break;
    line = end + 1;
  }
  return counts;
}

/// Frames every card has captured since the simulator's reset.
inline long long FramesCaptured() {
  long long frames = 0;
  for (int card = 1; card <= kMaxChannels; ++card) frames += CGSimFramesCaptured(card);
  return frames;
}

/// What the cycles added up to.
struct SoakTotals {
  long long cycles = 0;
  long long frames = 0;         ///< frames the cards captured while snapping
  long long converted = 0;      ///< frames converted into a frame buffer
  long long refusedByLock = 0;  ///< frames whose static-memory lock failed as planned
  long long failedBegins = 0;   ///< BeginCGCard calls failed as planned
  long long failedStarts = 0;   ///< CGStartSnapEx calls failed as planned
  long long updates = 0;        ///< UpdateSetting calls
  long long pictureCalls = 0;   ///< picture calls of the host
};

/// Checks one cycle's frames: every frame a card captured met one
/// CGStaticMemLock in the callback, every lock that did not fail as planned
/// was followed by one CGDataTransform and one CGStaticMemUnlock. Call once
/// snapping has stopped (the stop waits for the callbacks in flight).
class CycleLedger {
 public:
  /// Starts a cycle: empties the trace and notes the frame counters.
  /// Snapping must be stopped.
  void Begin(const FailurePlan& plan) {
    plan_ = plan;
    CGSimClearTrace();
    framesAtBegin_ = FramesCaptured();
  }

  /// Ends the cycle: cancels the plan, checks the ledger and adds it to `totals`.
  void End(SoakTotals& totals) {
    CancelFailures();
    const long long frames = FramesCaptured() - framesAtBegin_;
    const TraceCounts counts = CountTrace();
    // The simulator keeps the newest million lines; a cycle must stay below.
    ASSERT_LT(counts.lines, 900000) << "cycle " << totals.cycles << " outgrew the trace";
    const long long refused = std::min<long long>(plan_.lockFailures, counts.locks);
    EXPECT_EQ(frames, counts.locks) << "cycle " << totals.cycles << ": frames captured vs locks";
    EXPECT_EQ(counts.locks, counts.transforms + refused)
        << "cycle " << totals.cycles << ": locks vs conversions + refused locks (" << refused
        << ")";
    EXPECT_EQ(counts.unlocks, counts.transforms)
        << "cycle " << totals.cycles << ": unlocks vs conversions";
    totals.cycles += 1;
    totals.frames += frames;
    totals.converted += counts.transforms;
    totals.refusedByLock += refused;
    totals.failedBegins += std::min<long long>(plan_.beginFailures, counts.begins);
    totals.failedStarts += std::min<long long>(plan_.startFailures, counts.starts);
  }

  const FailurePlan& plan() const { return plan_; }
  /// Planned BeginCGCard and CGStartSnapEx failures consumed so far in this cycle.
  long long beginFailuresConsumed() const {
    return std::min<long long>(plan_.beginFailures, CountTrace().begins);
  }
  long long startFailuresConsumed() const {
    return std::min<long long>(plan_.startFailures, CountTrace().starts);
  }

 private:
  FailurePlan plan_;
  long long framesAtBegin_ = 0;
};

/// Bytes the heap has handed out and not taken back (mmapped blocks
/// included), summed over every arena.
inline size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

/// Heap in use, sampled while the host holds no picture and the trace is
/// empty. Growth means the largest sample of the second half of the run
/// exceeds the largest of the first half by more than the tolerance: the
/// settings in force change the heap's size, so single samples do not
/// compare, but every layout is met in both halves.
class HeapWatch {
 public:
  static constexpr size_t kTolerance = size_t{1} << 20;

  void Sample(double elapsedFraction) {
    if (kSanitized) return;  // the sanitizers' allocators keep freed memory in quarantine
    const size_t bytes = HeapInUse();
    size_t& peak = elapsedFraction < 0.5 ? firstHalfPeak_ : secondHalfPeak_;
    int& samples = elapsedFraction < 0.5 ? firstHalfSamples_ : secondHalfSamples_;
    peak = std::max(peak, bytes);
    ++samples;
  }

  /// Expects no growth; reports the peaks. Skipped under sanitizers and when
  /// either half holds fewer than `minimumSamples` samples.
  void ExpectNoGrowth(int minimumSamples) const {
    if (kSanitized) {
      std::printf("heap: not checked under a sanitizer\n");
      return;
    }
    std::printf(
        "heap in use: first half peak %zu bytes (%d samples), second half peak %zu bytes (%d "
        "samples)\n",
        firstHalfPeak_, firstHalfSamples_, secondHalfPeak_, secondHalfSamples_);
    if (firstHalfSamples_ < minimumSamples || secondHalfSamples_ < minimumSamples) {
      std::printf("heap: too few cycles to compare\n");
      return;
    }
    EXPECT_LE(secondHalfPeak_, firstHalfPeak_ + kTolerance) << "the heap grew across cycles";
  }

 private:
  size_t firstHalfPeak_ = 0;
  size_t secondHalfPeak_ = 0;
  int firstHalfSamples_ = 0;
  int secondHalfSamples_ = 0;
};

/// What a generation's host does in a soak; see RunSoak.
///   int Capture();                        toggles snapping, returns the status
///   CardStatus QueryCardStatus();
///   void UpdateSetting();
///   void TakePictures();                  one round of picture calls, checked
///   void StoreRandomSettings(std::mt19937_64&);  a new layout in the file
///   int cameras() const;                  channels in use after the last load
///   void CheckCycleMessages(const CycleOutcome&);  the boxes of one cycle
struct CycleOutcome {
  FailurePlan plan;
  long long beginFailures = 0;   ///< planned BeginCGCard failures consumed in the cycle
  long long startFailures = 0;   ///< planned CGStartSnapEx failures consumed
  bool cardsOpenAtBegin = true;  ///< every channel in use was open when the cycle began
};

/// Runs cycles until the deadline: snapping stopped, failures planned, a few
/// host calls, snapping started, host calls until a random moment (1 to 50 ms
/// later), snapping stopped, the ledger checked. Settings are reloaded at
/// random moments in both phases. When every channel in use was opened and
/// started without an injected failure, each card must still be snapping
/// when the phase ends (one frame on request is delivered): the object
/// recovers from earlier failures by itself. A start in which every channel
/// in use fails leaves the object stopped; one that did not fail for every
/// channel of cards that were all open must capture. Prints the heap check.
template <typename Host>
SoakTotals RunSoak(Host& host, const SoakOptions& options) {
  using Clock = std::chrono::steady_clock;
  std::mt19937_64 random(options.seed);
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const Clock::time_point start = Clock::now();
  const auto bound = std::chrono::duration<double>(options.seconds);
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start) / bound; };

  SoakTotals totals;
  HeapWatch heap;
  CycleLedger ledger;
  bool cardsOpen = true;   // every channel in use opened at the last (re)opening
  bool allStarted = true;  // ... and started at the last start

  // One host call: pictures, or a reload (of changed settings three times in
  // four) when its random moment has come; reloads come about every 15 ms,
  // however long a picture call takes in the build at hand.
  std::exponential_distribution<double> reloadInterval(1.0 / 15000.0);  // microseconds
  auto nextReloadAfter = [&] {
    return Clock::now() + std::chrono::microseconds(static_cast<long long>(reloadInterval(random)));
  };
  Clock::time_point nextReload = nextReloadAfter();
  auto step = [&] {
    if (Clock::now() < nextReload) {
      host.TakePictures();
      ++totals.pictureCalls;
      return;
    }
    if (uniform(0, 3) != 0) host.StoreRandomSettings(random);
    const long long beginsBefore = ledger.beginFailuresConsumed();
    const long long startsBefore = ledger.startFailuresConsumed();
    const bool wasCapturing = host.QueryCardStatus() == CardCapturing;
    host.UpdateSetting();
    ++totals.updates;
    cardsOpen = ledger.beginFailuresConsumed() == beginsBefore;
    if (wasCapturing) {  // it restarted snapping
      const long long failedStarts = ledger.startFailuresConsumed() - startsBefore;
      allStarted = cardsOpen && failedStarts == 0;
      if (cardsOpen && failedStarts < host.cameras()) {
        EXPECT_EQ(host.QueryCardStatus(), CardCapturing);
      }
    }
    nextReload = nextReloadAfter();
  };

  while (elapsed() < 1.0 && !::testing::Test::HasFatalFailure()) {
    heap.Sample(elapsed());
    CycleOutcome outcome;
    outcome.cardsOpenAtBegin = cardsOpen;
    ledger.Begin(PlanFailures(random));
    outcome.plan = ledger.plan();

    for (int n = uniform(0, 3); n > 0; --n) step();
    const long long startsBefore = ledger.startFailuresConsumed();
    const int status = host.Capture();
    const long long failedStarts = ledger.startFailuresConsumed() - startsBefore;
    allStarted = cardsOpen && failedStarts == 0;
    if (cardsOpen && failedStarts < host.cameras()) {
      EXPECT_EQ(status, CardCapturing);
    }
    if (status == CardStopped) {
      EXPECT_TRUE(!cardsOpen || failedStarts >= host.cameras());
    }
    // Snapping for a random 1 to 50 ms of host calls (at least one).
    const Clock::time_point stop = Clock::now() + std::chrono::microseconds(uniform(1000, 50000));
    do step();
    while (Clock::now() < stop && elapsed() < 1.0);
    if (allStarted) {
      for (int card = 1; card <= host.cameras(); ++card)
        EXPECT_EQ(CGSimDeliverFrames(card, 1), 1) << "card " << card << " stopped snapping";
    }
    outcome.beginFailures = ledger.beginFailuresConsumed();
    outcome.startFailures = ledger.startFailuresConsumed();
    // A start (or a restart in UpdateSetting) that started no card left it stopped.
    if (host.QueryCardStatus() == CardCapturing) {
      EXPECT_EQ(host.Capture(), CardStopped);
    }
    ledger.End(totals);
    host.CheckCycleMessages(outcome);
  }
  heap.ExpectNoGrowth(4);
  return totals;
}

inline void PrintTotals(const char* name, const SoakTotals& t) {
  std::printf(
      "%s: %lld cycles, %lld frames captured while snapping: %lld converted, %lld refused by a "
      "failed lock; %lld BeginCGCard and %lld CGStartSnapEx failures injected; %lld UpdateSetting, "
      "%lld picture calls\n",
      name, t.cycles, t.frames, t.converted, t.refusedByLock, t.failedBegins, t.failedStarts,
      t.updates, t.pictureCalls);
  std::fflush(stdout);
}

/// One generation's whole soak: fixed frames of `frameBytes` on every card
/// (the test pattern would take the time the host's calls should get),
/// free-running cards, RunSoak with a fresh Host made from `hostArgs`, and
/// the object reloaded, started and destroyed while snapping (its
/// destructor stops it).
template <typename Host, typename... HostArgs>
void SoakGeneration(const char* name, size_t frameBytes, HostArgs&&... hostArgs) {
  const SoakOptions options = ReadSoakOptions(name);
  ::testing::Test::RecordProperty("seed", std::to_string(options.seed));
  std::vector<uint8_t> frame(frameBytes);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 1024);
  for (int card = 1; card <= kMaxChannels; ++card) CGSimSetFrame(card, frame.data(), frame.size());
  CGSimSetFrameRate(kFramesPerSecond);

  SoakTotals totals;
  {
    Host host(std::forward<HostArgs>(hostArgs)...);
    totals = RunSoak(host, options);
    // The last reload may have failed to open every card in use, and a
    // start then stays stopped; with no failures planned any more, a reload
    // opens them all again.
    host.UpdateSetting();
    EXPECT_EQ(host.Capture(), CardCapturing);
  }
  CGSimSetFrameRate(0);
  PrintTotals(name, totals);
  ::testing::Test::RecordProperty("cycles", std::to_string(totals.cycles));
  ::testing::Test::RecordProperty("frames", std::to_string(totals.frames));
  EXPECT_GT(totals.cycles, 0);
  EXPECT_GT(totals.converted, 0);
}

}  // namespace vessaro::soak
