// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-settings cards on the vivid cards, through the V4L2 card SDK the
// libraries load: each card's device, driver and bus, the input each
// generation selects, the current input with its signal, the formats; and
// listing leaves every card on the input it was on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "CardList.h"
#include "SettingsReport.h"
#include "VividSupport.h"

namespace vessaro {
namespace {

TEST(CardList, ListsTheDevicesWithTheCurrentInputsSignalAndLeavesTheInputAsItWas) {
  VIVID_OR_SKIP(2);
  vivid::ResetAll();
  const std::string card2 = vivid::Devices()[1];
  vivid::Device device(card2);
  ASSERT_TRUE(device.SetInput(2));  // card 2 on another input than generation 1 selects
  const v4l2_queryctrl mode = device.Find("Standard Signal Mode");
  ASSERT_NE(mode.id, 0u);
  ASSERT_TRUE(device.Set(mode.id, 1));  // no signal there (vivid keeps the mode per input)

  std::ostringstream out, err;
  // No folder: the guest runs the test in a folder without a CardConfig.xml.
  ASSERT_EQ(tools::ShowCards("v4l2", {}, out, err), tools::kExitFine) << err.str();
  ASSERT_TRUE(device.Set(mode.id, 0));
  const std::string text = out.str();
  SCOPED_TRACE(text);
  EXPECT_EQ(text.rfind("Cards of the card SDK v4l2: 4\n", 0), 0u);
  const size_t second = text.find("\ncard 2: " + card2 + "\n");
  ASSERT_NE(second, std::string::npos);
  const size_t third = text.find("\ncard 3: ");
  ASSERT_NE(third, std::string::npos);
  const std::string first = text.substr(0, second);
  const std::string rest = text.substr(second, third - second);
  for (const std::string& part : {first, rest}) {
    EXPECT_NE(part.find("  vivid: driver vivid, bus platform:vivid-"), std::string::npos);
    EXPECT_NE(part.find("    0: TV 0 (tuner)\n"), std::string::npos);
    EXPECT_NE(part.find("      YUYV UYVY "), std::string::npos);
    EXPECT_NE(part.find("    copied without conversion: YUYV as YUV422, RGBP as RGB565, BGR3 as "
                        "RGB888\n"),
              std::string::npos);
  }
  EXPECT_NE(first.find("    1: S-Video 0 (camera)         <- current, selected by generation 1\n"),
            std::string::npos);
  EXPECT_NE(first.find("  signal: yes (input 1)\n"), std::string::npos);
  EXPECT_NE(rest.find("    1: S-Video 0 (camera)         <- selected by generation 1\n"),
            std::string::npos);
  EXPECT_NE(rest.find("    2: S-Video 1 (camera)         <- current\n"), std::string::npos);
  EXPECT_NE(rest.find("  signal: NO SIGNAL (no camera, or no lock) (input 2)\n"),
            std::string::npos);
  EXPECT_EQ(device.Input(), 2) << "the input of card 2 before the listing";
  vivid::ResetAll();
}

}  // namespace
}  // namespace vessaro
