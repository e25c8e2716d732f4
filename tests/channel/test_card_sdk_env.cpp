// SPDX-License-Identifier: LGPL-2.1-or-later
// The card SDK chosen through VESSARO_CARD_SDK, once per process, as the
// first capture object meets it: the program is built once per value
// (CARD_SDK_VALUE), since the choice holds for the life of the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <vessaro/CGSim.h>

#include "CardChannels.h"
#include "CardSdk.h"
#include "TestSupport.h"

namespace vessaro {
namespace {

using testing::MachineHasVideoNodes;

// The first SDK call of the process is a capture object's: the card count.
TEST(CardSdkEnvironmentTest, TheFirstCaptureObjectChoosesOnce) {
  ASSERT_EQ(setenv("VESSARO_CARD_SDK", CARD_SDK_VALUE, 1), 0);
  testing::MessageRecorder messages;
  const std::string value = CARD_SDK_VALUE;
  if (value == "v4l2") {
    if (MachineHasVideoNodes()) GTEST_SKIP() << "this machine has video devices";
    EXPECT_EQ(WarnWhenNoCard(), 0);
    EXPECT_STREQ(sdk::SelectedCardSdk(), "v4l2");
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].caption, "Error message");
    EXPECT_EQ(messages.messages()[0].text, SdkErrorText(CG_ERR_NO_CARD)) << "the -8 path";
  } else {
    CGSimReset(3);
    EXPECT_EQ(WarnWhenNoCard(), 3) << "the simulator answers";
    EXPECT_STREQ(sdk::SelectedCardSdk(), "sim");
    const auto warnings = messages.withCaption("Settings warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].text.find("\"" + value + "\""), std::string::npos) << warnings[0].text;
    EXPECT_EQ(messages.messages().size(), 1u) << "and no no-card box";
  }
  // A changed variable changes nothing later, and the problem is told once.
  messages.clear();
  ASSERT_EQ(setenv("VESSARO_CARD_SDK", value == "v4l2" ? "sim" : "v4l2", 1), 0);
  WarnWhenNoCard();
  EXPECT_STREQ(sdk::SelectedCardSdk(), value == "v4l2" ? "v4l2" : "sim");
  EXPECT_TRUE(messages.withCaption("Settings warning").empty());
}

}  // namespace
}  // namespace vessaro
