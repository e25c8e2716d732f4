// SPDX-License-Identifier: LGPL-2.1-or-later
// The choice of the card SDK: the table each value of VESSARO_CARD_SDK gives.
// (The once-per-process choice through the environment, with its message, has
// programs of its own: test_card_sdk_env.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <vessaro/CGSim.h>
#include <vessaro/CGVideo.h>

#include "CardSdk.h"
#include "TestSupport.h"

namespace vessaro {
namespace {

using testing::MachineHasVideoNodes;

// kind starts as kV4l2, so the null case shows the parser actually wrote kSimulator.
TEST(CardSdkChoiceTest, NamesOfTheSdks) {
  sdk::CardSdkKind kind = sdk::CardSdkKind::kV4l2;
  // No value and an empty value both choose the simulator; only the exact lowercase names "v4l2"
  // and "sim" are taken.
  EXPECT_TRUE(sdk::ParseCardSdkName(nullptr, kind));
  EXPECT_EQ(kind, sdk::CardSdkKind::kSimulator);
  EXPECT_TRUE(sdk::ParseCardSdkName("", kind));
  EXPECT_EQ(kind, sdk::CardSdkKind::kSimulator);
  EXPECT_TRUE(sdk::ParseCardSdkName("v4l2", kind));
  EXPECT_EQ(kind, sdk::CardSdkKind::kV4l2);
  EXPECT_TRUE(sdk::ParseCardSdkName("sim", kind));
  EXPECT_EQ(kind, sdk::CardSdkKind::kSimulator);
  // Other case, longer or shorter names, leading space and digits are refused; kind is not checked
  // after a refusal.
  for (const char* bad : {"V4L2", "simulator", " sim", "v4l", "1"})
    EXPECT_FALSE(sdk::ParseCardSdkName(bad, kind)) << bad;
}

TEST(CardSdkChoiceTest, TheSimulatorIsTheLinkedOne) {
  sdk::CardSdkKind kind;
  // Pre-set so the test shows a good name clears an earlier problem.
  std::string problem = "stale";
  const sdk::CardSdkCalls calls = sdk::ResolveCardSdk("sim", kind, problem);
  EXPECT_EQ(kind, sdk::CardSdkKind::kSimulator);
  EXPECT_TRUE(problem.empty());
  // The simulator's table points at the linked global functions, so host calls and table calls
  // share one simulator.
  EXPECT_EQ(calls.BeginCGCard, &::BeginCGCard) << "a host's control calls reach the same simulator";
  EXPECT_EQ(calls.CGDataTransform, &::CGDataTransform);
  EXPECT_EQ(sdk::ResolveCardSdk(nullptr, kind, problem).CGGetCardTotal, &::CGGetCardTotal);
}

TEST(CardSdkChoiceTest, ABadValueGivesTheSimulatorAndSaysWhy) {
  sdk::CardSdkKind kind;
  std::string problem;
  // An unknown value still yields the simulator, and the problem names the variable, the quoted
  // value and the simulator.
  const sdk::CardSdkCalls calls = sdk::ResolveCardSdk("v4l", kind, problem);
  EXPECT_EQ(kind, sdk::CardSdkKind::kSimulator);
  EXPECT_EQ(calls.BeginCGCard, &::BeginCGCard);
  EXPECT_NE(problem.find("VESSARO_CARD_SDK"), std::string::npos) << problem;
  EXPECT_NE(problem.find("\"v4l\""), std::string::npos) << problem;
  EXPECT_NE(problem.find("simulator"), std::string::npos) << problem;
}

TEST(CardSdkChoiceTest, V4l2LoadsItsOwnLibraryBesideTheSimulator) {
  sdk::CardSdkKind kind;
  std::string problem;
  const sdk::CardSdkCalls calls = sdk::ResolveCardSdk("v4l2", kind, problem);
  ASSERT_EQ(kind, sdk::CardSdkKind::kV4l2) << problem;
  EXPECT_TRUE(problem.empty()) << problem;
  // Every call resolved, none of them the simulator's same-named function.
  const void* const* pointer = reinterpret_cast<const void* const*>(&calls);
  const sdk::CardSdkCalls simulatorCalls = sdk::ResolveCardSdk("sim", kind, problem);
  const void* const* simulator = reinterpret_cast<const void* const*>(&simulatorCalls);
  for (size_t i = 0; i < sizeof(calls) / sizeof(void*); ++i) {
    EXPECT_NE(pointer[i], nullptr) << i;
    EXPECT_NE(pointer[i], simulator[i]) << i;
  }
  EXPECT_STREQ(calls.CGGetErrorString(CG_ERR_DEVICE_GONE), ::CGGetErrorString(CG_ERR_DEVICE_GONE))
      << "the status texts are shared";

  // The checks below need a machine without video nodes, where the V4L2 library finds no card.
  if (MachineHasVideoNodes()) GTEST_SKIP() << "this machine has video devices";
  int total = -1;
  EXPECT_EQ(calls.CGGetCardTotal(&total), CG_OK);
  EXPECT_EQ(total, 0);
  HCG handle = 0;
  // A failed open leaves the handle at 0, the name call empties the buffer, and handle 0 is
  // refused.
  EXPECT_EQ(calls.BeginCGCard(1, &handle), CG_ERR_NO_CARD);
  EXPECT_EQ(handle, 0u);
  char name[64] = "x";
  EXPECT_EQ(calls.CGGetCardName(1, name, sizeof name), CG_ERR_NO_CARD);
  EXPECT_STREQ(name, "");
  int present = -1;
  EXPECT_EQ(calls.CGGetSignalStatus(handle, &present), CG_ERR_INVALID_HANDLE);
  // The simulator in the same process is untouched by the loaded library.
  CGSimReset(2);
  EXPECT_EQ(::CGGetCardTotal(&total), CG_OK);
  EXPECT_EQ(total, 2);
}

}  // namespace
}  // namespace vessaro
