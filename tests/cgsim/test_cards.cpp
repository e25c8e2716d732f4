// SPDX-License-Identifier: LGPL-2.1-or-later
// Cards, handles, programming, error texts, static-memory locks, the trace
// and failure plans of the simulated SDK.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SimTest.h"

namespace cgsim_test {
namespace {

using CardTest = SimTest;

// Resets to three cards, overriding the fixture's four. Numbers outside 1..total give
// CG_ERR_NO_CARD and leave the handle untouched; the 77 sentinel shows this. Open handles are
// distinct and never 0, and null out-pointers give CG_ERR_INVALID_ARGUMENT.
TEST_F(CardTest, CardsAreNumberedFromOneUpToTheTotal) {
  CGSimReset(3);
  int total = -1;
  EXPECT_EQ(CGGetCardTotal(&total), CG_OK);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(CGGetCardTotal(nullptr), CG_ERR_INVALID_ARGUMENT);
  for (int number : {0, -1, 4, 17}) {
    HCG handle = 77;
    EXPECT_EQ(BeginCGCard(number, &handle), CG_ERR_NO_CARD) << number;
    EXPECT_EQ(handle, 77u) << "a failed open writes no handle";
  }
  std::set<HCG> handles;
  for (int number = 1; number <= 3; ++number) handles.insert(Open(number));
  EXPECT_EQ(handles.size(), 3u);
  EXPECT_EQ(handles.count(0), 0u);
  EXPECT_EQ(BeginCGCard(1, nullptr), CG_ERR_INVALID_ARGUMENT);

  // With zero cards the total is 0 and even card 1 is missing.
  CGSimReset(0);
  EXPECT_EQ(CGGetCardTotal(&total), CG_OK);
  EXPECT_EQ(total, 0);
  HCG handle = 0;
  EXPECT_EQ(BeginCGCard(1, &handle), CG_ERR_NO_CARD);
}

// While a card is open, opening it again is refused as busy. Closing it twice is an invalid-handle
// error. Reopening gives a new value, so the old handle stays invalid for every call.
TEST_F(CardTest, AnOpenCardIsBusyAndEveryOpenGivesANewHandle) {
  const HCG first = Open(1);
  HCG again = 0;
  EXPECT_EQ(BeginCGCard(1, &again), CG_ERR_CARD_BUSY);
  EXPECT_EQ(EndCGCard(first), CG_OK);
  EXPECT_EQ(EndCGCard(first), CG_ERR_INVALID_HANDLE);
  const HCG second = Open(1);
  EXPECT_NE(second, first);
  // The stale handle names no open card for any call.
  EXPECT_EQ(CGSetVideoFormat(first, 1), CG_ERR_INVALID_HANDLE);
  EXPECT_EQ(CGOpenSnapEx(first, &Recorder::Callback, nullptr), CG_ERR_INVALID_HANDLE);
  EXPECT_EQ(CGCloseSnapEx(first), CG_ERR_INVALID_HANDLE);
  EXPECT_EQ(CGStartSnapEx(first, 0, 1, 2), CG_ERR_INVALID_HANDLE);
  // Neither do 0 and made-up values.
  for (HCG bogus : {HCG{0}, HCG{1}, second + (1u << 10), HCG{0xffffffffu}})
    EXPECT_EQ(CGSetVideoFormat(bogus, 1), CG_ERR_INVALID_HANDLE) << bogus;
  EXPECT_EQ(CGSetVideoFormat(second, 1), CG_OK);
}

// A reset ends every open handle, and reopening the same card after a reset gives a value
// different from before.
TEST_F(CardTest, HandlesFromBeforeAResetAreInvalid) {
  const HCG handle = Open(2);
  CGSimReset(4);
  EXPECT_EQ(CGSetVideoFormat(handle, 1), CG_ERR_INVALID_HANDLE);
  EXPECT_EQ(EndCGCard(handle), CG_ERR_INVALID_HANDLE);
  EXPECT_NE(Open(2), handle);
}

// An unprogrammed card captures grey 768 x 576 frames: its two slots fill
// static memory exactly when it is 2 x 768 x 576 bytes.
TEST_F(CardTest, AnUnprogrammedCardCapturesGrey768x576) {
  // One 8-bit 768 x 576 frame is 442368 bytes; the memory is set to exactly two of them, 884736.
  constexpr int kFrame = 768 * 576;
  CGSimSetStaticMemorySize(2 * kFrame);
  const HCG handle = Open(1);
  Recorder recorder;
  ASSERT_EQ(CGOpenSnapEx(handle, &Recorder::Callback, &recorder), CG_OK);
  // Offset 1 makes the second slot end at 1 + 884736 = 884737, one byte past the memory, so
  // starting is refused.
  EXPECT_EQ(CGStartSnapEx(handle, 1, 1, 2), CG_ERR_STATIC_MEMORY);
  ASSERT_EQ(CGStartSnapEx(handle, 0, 1, 2), CG_OK);
  // The count of frames handed to the callback; after CGCloseSnapEx the same request returns 0.
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  const std::vector<uint8_t> unprogrammed = ReadMemory(0, kFrame);
  ASSERT_EQ(CGCloseSnapEx(handle), CG_OK);

  // Programmed with the same values explicitly, the card makes the same frame.
  EXPECT_EQ(CGSetVideoFormat(handle, VIDEO_FORMAT_ALL8), CG_OK);
  EXPECT_EQ(CGSetInputWindow(handle, 0, 0, 768, 576), CG_OK);
  EXPECT_EQ(CGSetOutputWindow(handle, 0, 0, 768, 576), CG_OK);
  // Sets every adjust item from brightness to saturation to 128; the loop relies on those
  // constants being consecutive.
  for (int item = CG_ADJUST_BRIGHTNESS; item <= CG_ADJUST_SATURATION; ++item)
    EXPECT_EQ(CGAdjustVideo(handle, item, 128), CG_OK);
  ASSERT_EQ(CGOpenSnapEx(handle, &Recorder::Callback, &recorder), CG_OK);
  ASSERT_EQ(CGStartSnapEx(handle, 0, 1, 2), CG_OK);
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  // Byte-for-byte equal, so these explicit settings are the unprogrammed card's defaults.
  EXPECT_TRUE(ReadMemory(0, kFrame) == unprogrammed);
}

// The checks every SDK makes are the table of tests/channel/test_card_contract.cpp;
// the simulator's own: any source and index are stored, there being no device.
TEST_F(CardTest, AnySourceIsStored) {
  const HCG h = Open(1);
  EXPECT_EQ(CGSetVideoSource(h, 2, 7), CG_OK);
  EXPECT_EQ(CGSetVideoSource(h, 0, 0), CG_OK);
}

// A refused format leaves the one before: the 1-byte frames still fit where
// 2-byte frames would not.
TEST_F(CardTest, AnUnknownFormatLeavesTheFormat) {
  // 200 bytes hold two 10 x 10 frames of one byte each but not of two bytes (400 needed), so
  // starting succeeds only if the refused format 9 left VIDEO_FORMAT_LIMIT8 in force.
  CGSimSetStaticMemorySize(2 * 10 * 10);
  const HCG h = Open(1);
  ASSERT_EQ(CGSetOutputWindow(h, 0, 0, 10, 10), CG_OK);
  ASSERT_EQ(CGSetVideoFormat(h, VIDEO_FORMAT_LIMIT8), CG_OK);
  EXPECT_EQ(CGSetVideoFormat(h, 9), CG_ERR_FORMAT);
  Recorder recorder;
  ASSERT_EQ(CGOpenSnapEx(h, &Recorder::Callback, &recorder), CG_OK);
  EXPECT_EQ(CGStartSnapEx(h, 0, 1, 2), CG_OK);
}

// Every known status, CG_OK included, has a text that is non-null, longer than ten characters and
// free of "Unknown". Collecting them in a set and comparing its size with the array's shows that
// no two codes share a text.
TEST_F(CardTest, EveryStatusHasItsOwnText) {
  const int codes[] = {CG_OK,
                       CG_ERR_INVALID_ARGUMENT,
                       CG_ERR_INVALID_HANDLE,
                       CG_ERR_CARD_BUSY,
                       CG_ERR_SNAP_NOT_OPEN,
                       CG_ERR_SNAP_RUNNING,
                       CG_ERR_STATIC_MEMORY,
                       CG_ERR_MEMORY_RANGE,
                       CG_ERR_NO_CARD,
                       CG_ERR_NOT_LOCKED,
                       CG_ERR_FORMAT,
                       CG_ERR_SOURCE_IMAGE,
                       CG_ERR_FILE_OPEN};
  std::set<std::string> texts;
  for (int code : codes) {
    const char* text = CGGetErrorString(code);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(std::strlen(text), 10u) << code;
    EXPECT_EQ(std::string(text).find("Unknown"), std::string::npos) << code;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(codes));
  EXPECT_STREQ(CGGetErrorString(-8), "No capture card was found.");
  EXPECT_STREQ(CGGetErrorString(-27), "The file cannot be opened.");
}

// An unknown code gets a text containing the number. Asking again returns the same pointer, and
// looking up another unknown code (777) does not overwrite the first text.
TEST_F(CardTest, AnUnknownCodeGetsAStableTextNamingIt) {
  const char* text = CGGetErrorString(-12345);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("-12345"), std::string::npos) << text;
  EXPECT_EQ(CGGetErrorString(-12345), text);
  CGGetErrorString(777);
  EXPECT_NE(std::string(text).find("-12345"), std::string::npos) << "still valid";
}

// A lock is accepted only when offset and length are both non-negative and offset + length is at
// most the size. A zero-length lock at the very end is allowed. INT_MAX + INT_MAX must not wrap
// around into an accepted range.
TEST_F(CardTest, StaticMemoryLocksStayInsideTheMemory) {
  CGSimSetStaticMemorySize(1000);
  EXPECT_EQ(CGSimGetStaticMemorySize(), 1000u);
  struct Case {
    int offset;
    int length;
    int expected;
  };
  const Case cases[] = {{0, 1000, CG_OK},
                        {999, 1, CG_OK},
                        {1000, 0, CG_OK},
                        {0, 0, CG_OK},
                        {1000, 1, CG_ERR_MEMORY_RANGE},
                        {999, 2, CG_ERR_MEMORY_RANGE},
                        {-1, 1, CG_ERR_MEMORY_RANGE},
                        {0, -1, CG_ERR_MEMORY_RANGE},
                        {INT_MAX, INT_MAX, CG_ERR_MEMORY_RANGE}};
  std::set<HCGMEM> handles;
  for (const Case& c : cases) {
    HCGMEM memory = 0;
    void* address = nullptr;
    EXPECT_EQ(CGStaticMemLock(c.offset, c.length, &memory, &address), c.expected)
        << c.offset << " " << c.length;
    if (c.expected == CG_OK) {
      EXPECT_NE(memory, 0u);
      EXPECT_NE(address, nullptr);
      handles.insert(memory);
    } else {
      // A refused lock writes no address, leaving the null set before the call.
      EXPECT_EQ(address, nullptr);
    }
  }
  // Four cases succeed and each gets a distinct, non-zero handle.
  EXPECT_EQ(handles.size(), 4u) << "every lock has its own handle";
  for (HCGMEM memory : handles) EXPECT_EQ(CGStaticMemUnlock(memory), CG_OK);
  // Unlocking a handle twice, or unlocking 0, which no lock ever gets, returns CG_ERR_NOT_LOCKED.
  EXPECT_EQ(CGStaticMemUnlock(*handles.begin()), CG_ERR_NOT_LOCKED);
  EXPECT_EQ(CGStaticMemUnlock(0), CG_ERR_NOT_LOCKED);
  HCGMEM memory = 0;
  // Both out-pointers are required; missing either one is an invalid argument.
  EXPECT_EQ(CGStaticMemLock(0, 1, nullptr, nullptr), CG_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(CGStaticMemLock(0, 1, &memory, nullptr), CG_ERR_INVALID_ARGUMENT);
}

// A resize made while any range is locked is ignored and the size stays 4096; the same request
// after unlocking takes effect.
TEST_F(CardTest, TheMemorySizeStaysWhileARangeIsLocked) {
  CGSimSetStaticMemorySize(4096);
  HCGMEM memory = 0;
  void* address = nullptr;
  ASSERT_EQ(CGStaticMemLock(0, 16, &memory, &address), CG_OK);
  CGSimSetStaticMemorySize(8192);
  EXPECT_EQ(CGSimGetStaticMemorySize(), 4096u);
  ASSERT_EQ(CGStaticMemUnlock(memory), CG_OK);
  CGSimSetStaticMemorySize(8192);
  EXPECT_EQ(CGSimGetStaticMemorySize(), 8192u);
}

// Each traced line is the call's name followed by its card number and its numeric arguments;
// pointers, callbacks and contexts are left out. Calls that fail are traced just the same, and
// CGSim control calls are not traced.
TEST_F(CardTest, TheTraceWritesEveryCallInItsFixedForm) {
  const HCG h1 = Open(1);
  const HCG h2 = Open(2);
  int total = 0;
  HCGMEM memory = 0;
  void* address = nullptr;
  std::vector<uint8_t> frame(400 * 300);
  Recorder recorder;
  CGSetVideoStandard(h1, 0);
  CGSetVideoSource(h1, 0, 1);
  CGSetVideoFormat(h1, 5);
  CGSetScanMode(h1, 0);
  CGAdjustVideo(h2, 1, 44);
  CGSetPLLFrequency(h1, 245);
  CGSetInputWindow(h1, 0, 0, 768, 576);
  CGSetOutputWindow(h1, 0, 0, 400, 300);
  CGSelectCryOSC(h1, 1);
  CGOpenSnapEx(h1, &Recorder::Callback, &recorder);
  CGStartSnapEx(h2, 450000, 1, 2);  // fails (not opened for snapping) and is traced all the same
  CGStaticMemLock(120000, 120000, &memory, &address);
  // Copies the locked 400 x 300 region into the local frame buffer; only the size, bit and last
  // arguments reach the trace.
  CGDataTransform(frame.data(), address, 400, 300, 8, 1);
  CGStaticMemUnlock(memory);
  CGCloseSnapEx(h1);
  CGGetCardTotal(&total);
  CGGetErrorString(-8);
  EndCGCard(h1);
  CGSetVideoFormat(h1, 5);               // a handle once given out: its card number
  CGSetVideoFormat(0, 5);                // never given out: 0
  CGSetVideoFormat(h2 + (50u << 5), 5);  // never given out: 0
  CGSimSetFrameRate(0);                  // control calls are not traced
  CGSimFramesCaptured(1);
  const std::vector<std::string> expected = {
      "BeginCGCard 1",
      "BeginCGCard 2",
      "CGSetVideoStandard 1 0",
      "CGSetVideoSource 1 0 1",
      "CGSetVideoFormat 1 5",
      "CGSetScanMode 1 0",
      "CGAdjustVideo 2 1 44",
      "CGSetPLLFrequency 1 245",
      "CGSetInputWindow 1 0 0 768 576",
      "CGSetOutputWindow 1 0 0 400 300",
      "CGSelectCryOSC 1 1",
      "CGOpenSnapEx 1",
      "CGStartSnapEx 2 450000 1 2",
      "CGStaticMemLock 120000 120000",
      "CGDataTransform 400 300 8 1",
      "CGStaticMemUnlock",
      "CGCloseSnapEx 1",
      "CGGetCardTotal",
      "CGGetErrorString -8",
      "EndCGCard 1",
      "CGSetVideoFormat 1 5",
      "CGSetVideoFormat 0 5",
      "CGSetVideoFormat 0 5",
  };
  // The exact sequence, in call order, with the simulator's own control calls absent.
  EXPECT_EQ(TraceLines(), expected);
  const std::string text = CGSimTrace();
  ASSERT_FALSE(text.empty());
  // The last line ends with a newline too.
  EXPECT_EQ(text.back(), '\n');
}

// Clearing empties the trace. While tracing is off, calls leave no lines. A reset switches tracing
// on with an empty trace even after it was switched off.
TEST_F(CardTest, TracingCanBeClearedAndSwitchedOff) {
  int total = 0;
  CGGetCardTotal(&total);
  CGSimClearTrace();
  EXPECT_STREQ(CGSimTrace(), "");
  CGSimSetTraceEnabled(0);
  CGGetCardTotal(&total);
  EXPECT_STREQ(CGSimTrace(), "");
  CGSimSetTraceEnabled(1);
  CGGetCardTotal(&total);
  EXPECT_STREQ(CGSimTrace(), "CGGetCardTotal\n");
  CGSimSetTraceEnabled(0);
  CGSimReset(4);  // a reset turns tracing on with an empty trace
  EXPECT_STREQ(CGSimTrace(), "");
  CGGetCardTotal(&total);
  EXPECT_STREQ(CGSimTrace(), "CGGetCardTotal\n");
}

// Lines from several threads all arrive, each thread's in its own order.
TEST_F(CardTest, TheTraceKeepsTheOrderOfEveryThread) {
  // Each thread passes its index as offset and -1 - i as length, so every line names its thread
  // and call number; for example i = 0 gives length -1 and i = 5 gives -6. The locks all fail but
  // are still traced.
  constexpr int kThreads = 4, kCalls = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      HCGMEM memory = 0;
      void* address = nullptr;
      for (int i = 0; i < kCalls; ++i)
        CGStaticMemLock(t, -1 - i, &memory, &address);  // fails, traced
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<int> next(kThreads, 0);
  int lines = 0;
  for (const std::string& line : TraceLines()) {
    int thread = -1, length = 0;
    // Every line must parse as a lock line with two numbers.
    ASSERT_EQ(std::sscanf(line.c_str(), "CGStaticMemLock %d %d", &thread, &length), 2) << line;
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, kThreads);
    // -1 - length recovers i, which must run 0, 1, 2 and so on within each thread.
    EXPECT_EQ(-1 - length, next[thread]++) << line;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kCalls);
}

// The trace keeps at most 1000000 lines and drops the oldest. With 25 extra calls, lines for
// offsets 0 to 24 are gone: the text starts at offset 25 and ends at offset 1000024.
TEST_F(CardTest, TheTraceKeepsTheNewestMillionLines) {
  constexpr int kExtra = 25;
  HCGMEM memory = 0;
  void* address = nullptr;
  for (int i = 0; i < 1000000 + kExtra; ++i) CGStaticMemLock(i, -1, &memory, &address);
  const std::string text = CGSimTrace();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000000);
  // rfind with start 0 only matches at position 0, so this checks the text begins with that line.
  EXPECT_EQ(text.rfind("CGStaticMemLock " + std::to_string(kExtra) + " -1\n", 0), 0u)
      << text.substr(0, 40);
  const std::string last = "CGStaticMemLock " + std::to_string(1000000 + kExtra - 1) + " -1\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

// CGSimFailCall(name, code, count) makes the next `count` calls of that name return `code` without
// doing anything. Here two opens fail, leave the 99 sentinel untouched and open nothing, and the
// third succeeds.
TEST_F(CardTest, PlannedFailuresReturnTheirCodeAndDoNothingElse) {
  CGSimFailCall("BeginCGCard", CG_ERR_NO_CARD, 2);
  HCG handle = 99;
  EXPECT_EQ(BeginCGCard(1, &handle), CG_ERR_NO_CARD);
  EXPECT_EQ(BeginCGCard(1, &handle), CG_ERR_NO_CARD);
  EXPECT_EQ(handle, 99u);
  EXPECT_EQ(BeginCGCard(1, &handle), CG_OK) << "the card was not opened by the failed calls";

  // A planned success does nothing either: snapping goes on.
  Recorder recorder;
  ASSERT_EQ(Start(handle, recorder, VIDEO_FORMAT_ALL8, 16, 16), CG_OK);
  // A planned CG_OK also skips the real work: snapping continues and a frame is still delivered.
  // Only the second close really stops it, after which no frame arrives.
  CGSimFailCall("CGCloseSnapEx", CG_OK, 1);
  EXPECT_EQ(CGCloseSnapEx(handle), CG_OK);
  EXPECT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_EQ(CGCloseSnapEx(handle), CG_OK);
  EXPECT_EQ(CGSimDeliverFrames(1, 1), 0);

  // A failed lock hands out nothing.
  CGSimFailCall("CGStaticMemLock", -99, 1);
  HCGMEM memory = 5;
  void* address = &memory;
  EXPECT_EQ(CGStaticMemLock(0, 10, &memory, &address), -99);
  EXPECT_EQ(memory, 5u);
  EXPECT_EQ(address, &memory);
  EXPECT_EQ(CGStaticMemLock(0, 10, &memory, &address), CG_OK);
  CGStaticMemUnlock(memory);

  // Cancelled, replaced, cleared by a reset.
  CGSimFailCall("CGGetCardTotal", -50, 3);
  CGSimFailCall("CGGetCardTotal", -51, 1);
  int total = 0;
  EXPECT_EQ(CGGetCardTotal(&total), -51);
  EXPECT_EQ(CGGetCardTotal(&total), CG_OK);
  CGSimFailCall("CGGetCardTotal", -50, 3);
  CGSimFailCall("CGGetCardTotal", -50, 0);
  EXPECT_EQ(CGGetCardTotal(&total), CG_OK);
  CGSimFailCall("CGGetCardTotal", -50, 3);
  CGSimReset(4);
  EXPECT_EQ(CGGetCardTotal(&total), CG_OK);

  // Names that are no status-returning SDK call plan nothing.
  CGSimFailCall("NoSuchCall", -1, 5);
  CGSimFailCall("CGGetErrorString", -1, 5);
  CGSimFailCall(nullptr, -1, 5);
  EXPECT_STREQ(CGGetErrorString(-8), "No capture card was found.");
}

// A planned failure is traced with its arguments like a real call.
TEST_F(CardTest, PlannedFailuresAreTraced) {
  CGSimFailCall("CGSetVideoFormat", -3, 1);
  const HCG h = Open(3);
  EXPECT_EQ(CGSetVideoFormat(h, 1), -3);
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"BeginCGCard 3", "CGSetVideoFormat 3 1"}));
}

// Every SDK call that returns a status can be made to fail by its name.
TEST_F(CardTest, EveryCallCanBeMadeToFail) {
  // Each status-returning call is planned to fail once with -200 and then called. Because
  // EndCGCard's failure does nothing, the card is still open for the final check.
  const HCG h = Open(1);
  int total = 0;
  HCGMEM memory = 0;
  void* address = nullptr;
  uint8_t byte = 0;
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const std::vector<Case> cases = {
      {"CGGetCardTotal", [&] { return CGGetCardTotal(&total); }},
      {"BeginCGCard",
       [&] {
         HCG x;
         return BeginCGCard(2, &x);
       }},
      {"EndCGCard", [&] { return EndCGCard(h); }},
      {"CGSetVideoStandard", [&] { return CGSetVideoStandard(h, 0); }},
      {"CGSetVideoFormat", [&] { return CGSetVideoFormat(h, 5); }},
      {"CGSetScanMode", [&] { return CGSetScanMode(h, 0); }},
      {"CGSetPLLFrequency", [&] { return CGSetPLLFrequency(h, 0); }},
      {"CGSelectCryOSC", [&] { return CGSelectCryOSC(h, 0); }},
      {"CGSetVideoSource", [&] { return CGSetVideoSource(h, 0, 1); }},
      {"CGAdjustVideo", [&] { return CGAdjustVideo(h, 1, 1); }},
      {"CGSetInputWindow", [&] { return CGSetInputWindow(h, 0, 0, 8, 8); }},
      {"CGSetOutputWindow", [&] { return CGSetOutputWindow(h, 0, 0, 8, 8); }},
      {"CGStaticMemLock", [&] { return CGStaticMemLock(0, 1, &memory, &address); }},
      {"CGStaticMemUnlock", [&] { return CGStaticMemUnlock(memory); }},
      {"CGOpenSnapEx", [&] { return CGOpenSnapEx(h, &Recorder::Callback, nullptr); }},
      {"CGStartSnapEx", [&] { return CGStartSnapEx(h, 0, 1, 2); }},
      {"CGCloseSnapEx", [&] { return CGCloseSnapEx(h); }},
      {"CGDataTransform", [&] { return CGDataTransform(&byte, &byte, 1, 1, 8, 1); }},
  };
  for (const Case& c : cases) {
    CGSimFailCall(c.name, -200, 1);
    EXPECT_EQ(c.call(), -200) << c.name;
  }
  EXPECT_EQ(CGSetVideoFormat(h, 5), CG_OK) << "still open: EndCGCard did nothing";
}

}  // namespace
}  // namespace cgsim_test
