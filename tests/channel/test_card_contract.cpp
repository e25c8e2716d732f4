// SPDX-License-Identifier: LGPL-2.1-or-later
// The card contract both SDKs keep, as one table of cases run against each
// through the channel layer's run-time table: the simulator here, the V4L2
// SDK on vivid's devices in the vivid guest (skipped without them). What
// only one SDK does (its device side) is tested beside that SDK.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include <vessaro/CGCardInfo.h>
#include <vessaro/CGSim.h>
#include <vessaro/CGVidEx.h>

#include "CardSdk.h"
#include "VividSupport.h"

namespace vessaro {
namespace {

// Fixture run once per card SDK name ("sim" or "v4l2"); each test starts with card 1 opened
// through the resolved call table, its handle held in handle_.
class CardContractTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // For "v4l2" the test needs vivid's devices and is skipped without them; their state is reset
    // so every test starts alike.
    if (std::string(GetParam()) == "v4l2") {
      VIVID_OR_SKIP(2);
      vivid::ResetAll();
    } else {
      // Four simulated cards, so card 2 exists for "info of a closed card" while card 17 does not.
      CGSimReset(4);
    }
    sdk::CardSdkKind kind;
    std::string problem;
    // A non-empty problem means the name was not taken as asked and the simulator was given
    // instead, so asserting it empty keeps the "v4l2" run from quietly testing the simulator.
    calls_ = sdk::ResolveCardSdk(GetParam(), kind, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    // Card 1 stays open for the cases: "open an open card" expects CG_ERR_CARD_BUSY and "holders
    // of an open card" expects CG_OK.
    ASSERT_EQ(calls_.BeginCGCard(1, &handle_), CG_OK);
  }
  // A test that closes and reopens card 1 leaves the new handle in handle_, so this ends whatever
  // is open last; a zero handle means nothing to end.
  void TearDown() override {
    if (handle_) calls_.EndCGCard(handle_);
  }
  // Snap callback that does nothing but return 1; it only gives CGOpenSnapEx a non-null function
  // to register.
  static int Callback(tagSANP_INFO*) { return 1; }

  sdk::CardSdkCalls calls_{};
  HCG handle_ = 0;
};

// One row of the argument table: a label printed on failure, the call made with the SDK table and
// the open handle, and the status it must return.
struct Case {
  const char* what;
  std::function<int(const sdk::CardSdkCalls&, HCG)> call;
  int expected;
};

TEST_P(CardContractTest, CallsCheckTheirArguments) {
  char name[64];
  tagCG_CARD_INFO info{};
  // Kept as int so "info into a smaller record" can pass one byte less than the real record.
  constexpr int kInfoSize = sizeof info;
  // Receives the handle from the BeginCGCard rows, which are all expected to fail.
  HCG other = 0;
  int value = 0;
  // The rows fix the ranges: video format 0 to 6; output sides 1 to 4096 with no negative origin;
  // an input window that must fit 768 x 576 (x 1 plus width 768 is 769, y 10 plus height 567 is
  // 577, both refused); adjust values 0 to 255 for items 1 to 4. "a handle of no card" flips bit
  // 30 of the open handle to get one that no card holds.
  const Case cases[] = {
      {"format 0", [](auto& c, HCG h) { return c.CGSetVideoFormat(h, 0); }, CG_OK},
      {"format 6", [](auto& c, HCG h) { return c.CGSetVideoFormat(h, 6); }, CG_OK},
      {"format 7", [](auto& c, HCG h) { return c.CGSetVideoFormat(h, 7); }, CG_ERR_FORMAT},
      {"format -1", [](auto& c, HCG h) { return c.CGSetVideoFormat(h, -1); }, CG_ERR_FORMAT},
      {"output 4096 x 1", [](auto& c, HCG h) { return c.CGSetOutputWindow(h, 0, 0, 4096, 1); },
       CG_OK},
      {"output width 0", [](auto& c, HCG h) { return c.CGSetOutputWindow(h, 0, 0, 0, 10); },
       CG_ERR_INVALID_ARGUMENT},
      {"output height 0", [](auto& c, HCG h) { return c.CGSetOutputWindow(h, 0, 0, 10, 0); },
       CG_ERR_INVALID_ARGUMENT},
      {"output width 4097", [](auto& c, HCG h) { return c.CGSetOutputWindow(h, 0, 0, 4097, 10); },
       CG_ERR_INVALID_ARGUMENT},
      {"output height 4097", [](auto& c, HCG h) { return c.CGSetOutputWindow(h, 0, 0, 10, 4097); },
       CG_ERR_INVALID_ARGUMENT},
      {"output x -1", [](auto& c, HCG h) { return c.CGSetOutputWindow(h, -1, 0, 10, 10); },
       CG_ERR_INVALID_ARGUMENT},
      {"input whole 768 x 576",
       [](auto& c, HCG h) { return c.CGSetInputWindow(h, 0, 0, 768, 576); }, CG_OK},
      {"input part", [](auto& c, HCG h) { return c.CGSetInputWindow(h, 100, 50, 200, 100); },
       CG_OK},
      {"input too wide", [](auto& c, HCG h) { return c.CGSetInputWindow(h, 0, 0, 769, 576); },
       CG_ERR_INVALID_ARGUMENT},
      {"input past the right", [](auto& c, HCG h) { return c.CGSetInputWindow(h, 1, 0, 768, 576); },
       CG_ERR_INVALID_ARGUMENT},
      {"input past the bottom",
       [](auto& c, HCG h) { return c.CGSetInputWindow(h, 0, 10, 768, 567); },
       CG_ERR_INVALID_ARGUMENT},
      {"input empty", [](auto& c, HCG h) { return c.CGSetInputWindow(h, 0, 0, 0, 576); },
       CG_ERR_INVALID_ARGUMENT},
      {"brightness 0", [](auto& c, HCG h) { return c.CGAdjustVideo(h, CG_ADJUST_BRIGHTNESS, 0); },
       CG_OK},
      {"saturation 255",
       [](auto& c, HCG h) { return c.CGAdjustVideo(h, CG_ADJUST_SATURATION, 255); }, CG_OK},
      {"value 256", [](auto& c, HCG h) { return c.CGAdjustVideo(h, CG_ADJUST_CONTRAST, 256); },
       CG_ERR_INVALID_ARGUMENT},
      {"value -1", [](auto& c, HCG h) { return c.CGAdjustVideo(h, CG_ADJUST_HUE, -1); },
       CG_ERR_INVALID_ARGUMENT},
      {"item 0", [](auto& c, HCG h) { return c.CGAdjustVideo(h, 0, 10); }, CG_ERR_INVALID_ARGUMENT},
      {"item 5", [](auto& c, HCG h) { return c.CGAdjustVideo(h, 5, 10); }, CG_ERR_INVALID_ARGUMENT},
      {"a standard is stored", [](auto& c, HCG h) { return c.CGSetVideoStandard(h, 3); }, CG_OK},
      {"scan mode", [](auto& c, HCG h) { return c.CGSetScanMode(h, 1); }, CG_OK},
      {"PLL", [](auto& c, HCG h) { return c.CGSetPLLFrequency(h, 245); }, CG_OK},
      {"crystal", [](auto& c, HCG h) { return c.CGSelectCryOSC(h, 1); }, CG_OK},
      {"signal without a pointer", [](auto& c, HCG h) { return c.CGGetSignalStatus(h, nullptr); },
       CG_ERR_INVALID_ARGUMENT},
      {"signal", [&](auto& c, HCG h) { return c.CGGetSignalStatus(h, &value); }, CG_OK},
      {"total without a pointer", [](auto& c, HCG) { return c.CGGetCardTotal(nullptr); },
       CG_ERR_INVALID_ARGUMENT},
      {"open without a pointer", [](auto& c, HCG) { return c.BeginCGCard(2, nullptr); },
       CG_ERR_INVALID_ARGUMENT},
      {"open card 0", [&](auto& c, HCG) { return c.BeginCGCard(0, &other); }, CG_ERR_NO_CARD},
      {"open card 17", [&](auto& c, HCG) { return c.BeginCGCard(17, &other); }, CG_ERR_NO_CARD},
      {"open an open card", [&](auto& c, HCG) { return c.BeginCGCard(1, &other); },
       CG_ERR_CARD_BUSY},
      {"name without room", [&](auto& c, HCG) { return c.CGGetCardName(1, name, 0); },
       CG_ERR_INVALID_ARGUMENT},
      {"name of card 17", [&](auto& c, HCG) { return c.CGGetCardName(17, name, 64); },
       CG_ERR_NO_CARD},
      {"name of card 1", [&](auto& c, HCG) { return c.CGGetCardName(1, name, 64); }, CG_OK},
      {"holders without room", [&](auto& c, HCG) { return c.CGGetCardHolders(1, name, 0); },
       CG_ERR_INVALID_ARGUMENT},
      {"holders of card 17", [&](auto& c, HCG) { return c.CGGetCardHolders(17, name, 64); },
       CG_ERR_NO_CARD},
      {"holders of an open card", [&](auto& c, HCG) { return c.CGGetCardHolders(1, name, 64); },
       CG_OK},
      {"info without a record", [](auto& c, HCG) { return c.CGGetCardInfo(1, nullptr, kInfoSize); },
       CG_ERR_INVALID_ARGUMENT},
      {"info into a smaller record",
       [&](auto& c, HCG) { return c.CGGetCardInfo(1, &info, kInfoSize - 1); },
       CG_ERR_INVALID_ARGUMENT},
      {"info of card 0", [&](auto& c, HCG) { return c.CGGetCardInfo(0, &info, kInfoSize); },
       CG_ERR_NO_CARD},
      {"info of card 17", [&](auto& c, HCG) { return c.CGGetCardInfo(17, &info, kInfoSize); },
       CG_ERR_NO_CARD},
      {"info of an open card", [&](auto& c, HCG) { return c.CGGetCardInfo(1, &info, kInfoSize); },
       CG_OK},
      {"info of a closed card", [&](auto& c, HCG) { return c.CGGetCardInfo(2, &info, kInfoSize); },
       CG_OK},
      {"handle 0", [](auto& c, HCG) { return c.CGSetVideoFormat(0, 1); }, CG_ERR_INVALID_HANDLE},
      {"a handle of no card", [](auto& c, HCG h) { return c.CGSetScanMode(h ^ (1u << 30), 1); },
       CG_ERR_INVALID_HANDLE},
  };
  // EXPECT rather than ASSERT, so every row that fails is reported with its label in one run.
  for (const Case& c : cases) EXPECT_EQ(c.call(calls_, handle_), c.expected) << c.what;

  // A closed card's handle is refused everywhere, and never given again.
  ASSERT_EQ(calls_.EndCGCard(handle_), CG_OK);
  // After the first end the handle is dead: a second end, an adjustment and a snap registration
  // are all refused with CG_ERR_INVALID_HANDLE.
  EXPECT_EQ(calls_.EndCGCard(handle_), CG_ERR_INVALID_HANDLE);
  EXPECT_EQ(calls_.CGAdjustVideo(handle_, 1, 1), CG_ERR_INVALID_HANDLE);
  EXPECT_EQ(calls_.CGOpenSnapEx(handle_, &Callback, nullptr), CG_ERR_INVALID_HANDLE);
  // The dead handle is kept so the reopened card 1 can be shown to get a different value, so a
  // stale handle cannot reach the new opening.
  const HCG closed = handle_;
  ASSERT_EQ(calls_.BeginCGCard(1, &handle_), CG_OK);
  EXPECT_NE(handle_, closed);
}

// The query tells the input that CGSetVideoSource selected, by the rule
// CGInputOfSource reads from the same record, and a card that snaps goes on.
TEST_P(CardContractTest, CardInfoTellsTheSelectedInput) {
  tagCG_CARD_INFO info{};
  ASSERT_EQ(calls_.CGGetCardInfo(1, &info, sizeof info), CG_OK);
  EXPECT_EQ(info.cardNumber, 1);
  // At least two inputs and one format are what every card must report.
  EXPECT_GE(info.inputCount, 2);
  EXPECT_GE(info.formatCount, 1);
  char name[64];
  ASSERT_EQ(calls_.CGGetCardName(1, name, sizeof name), CG_OK);
  // The name call may return either the device or the card name, so both SDKs pass.
  EXPECT_TRUE(std::string(name) == info.device || std::string(name) == info.cardName)
      << name << " is neither " << info.device << " nor " << info.cardName;
  // The expected input is worked out from the record as it was before any switch, so the answers
  // do not depend on the record read back inside the loop.
  const tagCG_CARD_INFO before = info;
  for (const auto& [source, index] : {std::pair{0, 2}, std::pair{1, 0}, std::pair{0, 1}}) {
    const int expected = CGInputOfSource(&before, source, index);
    // A negative result means the rule found no input for this pair, and the check after it would
    // mean nothing.
    ASSERT_GE(expected, 0) << source << ", " << index;
    ASSERT_EQ(calls_.CGSetVideoSource(handle_, source, index), CG_OK);
    ASSERT_EQ(calls_.CGGetCardInfo(1, &info, sizeof info), CG_OK);
    EXPECT_EQ(info.currentInput, expected) << source << ", " << index;
    // After each switch the selected input must report a signal.
    EXPECT_EQ(info.signal, 1) << source << ", " << index;
  }
}

TEST_P(CardContractTest, SnapRegistrationAndWhatSnappingFixes) {
  const HCG h = handle_;
  ASSERT_EQ(calls_.CGSetVideoFormat(h, VIDEO_FORMAT_RGB888), CG_OK);
  ASSERT_EQ(calls_.CGSetOutputWindow(h, 0, 0, 64, 48), CG_OK);
  // Starting before any snap registration is refused with CG_ERR_SNAP_NOT_OPEN.
  EXPECT_EQ(calls_.CGStartSnapEx(h, 0, 1, 2), CG_ERR_SNAP_NOT_OPEN);
  EXPECT_EQ(calls_.CGOpenSnapEx(h, nullptr, nullptr), CG_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(calls_.CGOpenSnapEx(h, &Callback, nullptr), CG_OK);
  // With a snap registered, a last argument of 0 is an invalid argument, while a first argument of
  // -1 or 0x7fff0000 is answered with CG_ERR_STATIC_MEMORY.
  EXPECT_EQ(calls_.CGStartSnapEx(h, 0, 1, 0), CG_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(calls_.CGStartSnapEx(h, -1, 1, 2), CG_ERR_STATIC_MEMORY);
  EXPECT_EQ(calls_.CGStartSnapEx(h, 0x7fff0000, 1, 2), CG_ERR_STATIC_MEMORY);
  ASSERT_EQ(calls_.CGStartSnapEx(h, 0, 1, 2), CG_OK);
  // While snapping, a second start and a new registration are both refused with
  // CG_ERR_SNAP_RUNNING.
  EXPECT_EQ(calls_.CGStartSnapEx(h, 0, 1, 2), CG_ERR_SNAP_RUNNING);
  EXPECT_EQ(calls_.CGOpenSnapEx(h, &Callback, nullptr), CG_ERR_SNAP_RUNNING);
  // While snapping, a format, output window or input window that differs from the current one is
  // refused, the same value is accepted, and a video adjustment applies.
  EXPECT_EQ(calls_.CGSetVideoFormat(h, VIDEO_FORMAT_ALL8), CG_ERR_SNAP_RUNNING);
  EXPECT_EQ(calls_.CGSetVideoFormat(h, VIDEO_FORMAT_RGB888), CG_OK) << "the same value";
  EXPECT_EQ(calls_.CGSetOutputWindow(h, 0, 0, 640, 480), CG_ERR_SNAP_RUNNING);
  EXPECT_EQ(calls_.CGSetOutputWindow(h, 0, 0, 64, 48), CG_OK) << "the same value";
  EXPECT_EQ(calls_.CGSetInputWindow(h, 0, 0, 100, 100), CG_ERR_SNAP_RUNNING);
  EXPECT_EQ(calls_.CGAdjustVideo(h, CG_ADJUST_BRIGHTNESS, 200), CG_OK) << "applies while snapping";
  // Closing ends the running snap and may be repeated; afterwards a start needs a new registration
  // and the format can change again.
  ASSERT_EQ(calls_.CGCloseSnapEx(h), CG_OK);
  EXPECT_EQ(calls_.CGCloseSnapEx(h), CG_OK) << "closing twice is harmless";
  EXPECT_EQ(calls_.CGStartSnapEx(h, 0, 1, 2), CG_ERR_SNAP_NOT_OPEN) << "closing ended it";
  EXPECT_EQ(calls_.CGSetVideoFormat(h, VIDEO_FORMAT_ALL8), CG_OK);
}

// Each test runs once per SDK, with "sim" or "v4l2" as the name suffix.
INSTANTIATE_TEST_SUITE_P(BothSdks, CardContractTest, ::testing::Values("sim", "v4l2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vessaro
