// vessaro-settings show --sdk v4l2 on the vivid cards: the input each
// generation selects carries its signal as the card SDK tells it, and
// showing leaves every card on the input it was on.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "CardInputs.h"
#include "VividSupport.h"

namespace vessaro {
namespace {

TEST(CardInputs, TellTheSignalOfTheSelectedInputAndLeaveTheInputAsItWas) {
  VIVID_OR_SKIP(2);
  vivid::ResetAll();
  const std::string card2 = vivid::Devices()[1];
  vivid::Device device(card2);
  const v4l2_queryctrl mode = device.Find("Standard Signal Mode");
  ASSERT_NE(mode.id, 0u);
  ASSERT_TRUE(device.Set(mode.id, 1));  // no signal on card 2's input 1 (vivid keeps it per input)
  ASSERT_TRUE(device.SetInput(2));      // card 2 on another input than the settings select

  std::ostringstream out;
  tools::ShowCardInputs("v4l2", std::filesystem::temp_directory_path() / "no-settings", out);
  const std::string text = out.str();
  const size_t second = text.find("  card 2: ");
  ASSERT_NE(second, std::string::npos) << text;
  const std::string first = text.substr(0, second);
  const std::string rest = text.substr(second);
  EXPECT_NE(first.find("<- generation 1, signal\n"), std::string::npos) << text;
  EXPECT_NE(rest.find("<- generation 1, NO SIGNAL"), std::string::npos) << text;
  EXPECT_EQ(device.Input(), 2) << "the input of card 2 before the listing";
  vivid::ResetAll();
}

}  // namespace
}  // namespace vessaro
