// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-settings: shows the settings files of a folder, or creates them.
//
//   vessaro-settings show DIR                  CardSetting.ini and CardConfig.xml in DIR,
//                                              every value, a warning for each one the
//                                              libraries would not take as it stands
//     --sdk sim|v4l2                           also the card listing below
//   vessaro-settings cards [--sdk sim|v4l2] [DIR]
//                                              the cards of the card SDK: device, driver
//                                              and bus, inputs with the one each
//                                              generation selects, signal, formats
//   vessaro-settings init [--cameras N] [--channels N] DIR
//                                              the default CardSetting.ini and the sample
//                                              CardConfig.xml, where none exist
//   vessaro-settings set DIR [card | channel N] NAME=VALUE ...
//                                              changes values, checked as the libraries
//                                              take them (SettingsSet.h)
//   vessaro-settings add-channel DIR           one more channel in CardConfig.xml
//
// Exit codes: 0 fine, 1 warnings shown (show), 2 usage or I/O errors.
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "CardList.h"
#include "ChannelLimits.h"
#include "PlainOptions.h"
#include "SettingsReport.h"
#include "SettingsSet.h"

int main(int argc, char** argv) {
  namespace tools = vessaro::tools;
  CLI::App app{
      "Shows and creates the settings files of the Vessaro libraries: CardSetting.ini "
      "(generation 1) and CardConfig.xml (generation 2). The libraries read them from "
      "the folder of the program that uses them.",
      "vessaro-settings"};
  app.require_subcommand(1);

  std::string showFolder;
  CLI::App* show = app.add_subcommand(
      "show",
      "Print CardSetting.ini and CardConfig.xml of DIR in UTF-8 with every value, and a "
      "warning for each value the libraries would not take as it stands (exit code 1 "
      "when there is one).");
  show->add_option("DIR", showFolder, "Folder holding the settings files")
      ->required()
      ->type_name("");
  std::string sdk;
  show->add_option("--sdk", sdk,
                   "Also list the cards of this card SDK as `cards` does (sim or v4l2: the "
                   "machine's V4L2 capture devices)")
      ->check(tools::OneOf({"sim", "v4l2"}))
      ->type_name("sim|v4l2");

  std::string initFolder;
  tools::InitOptions initOptions;
  CLI::App* init = app.add_subcommand(
      "init",
      "Write the default CardSetting.ini and the commented sample CardConfig.xml into "
      "DIR (created when missing), each only where no such file exists: an existing "
      "file is never overwritten.");
  init->add_option("DIR", initFolder, "Folder to put the settings files in")
      ->required()
      ->type_name("");
  init->add_option("--cameras", initOptions.cameraCount,
                   "cameraCount of a new CardSetting.ini (the library's default is 2)")
      ->check(tools::WholeNumber(1, vessaro::kMaxChannels))
      ->type_name("N");
  init->add_option("--channels", initOptions.channelCount,
                   "Channels (Capture elements) of a new CardConfig.xml (the sample has 2); "
                   "channels beyond the sample's are added as add-channel adds them")
      ->check(tools::WholeNumber(1, vessaro::kMaxChannels))
      ->type_name("N");

  std::string setFolder;
  std::vector<std::string> setWords;
  auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
  };
  CLI::App* set = app.add_subcommand(
      "set",
      "Change settings in DIR. NAME=VALUE words change CardSetting.ini (NAME is a key or "
      "the English name `show` prints beside it, e.g. videoFormat=1); after the word `card` "
      "they change the card settings of CardConfig.xml (" +
          joined(tools::CardConfigSettingNames(false)) +
          "), after `channel N` channel N of CardConfig.xml (" +
          joined(tools::CardConfigSettingNames(true)) +
          "). Example: set DIR channel 1 rotate=1 crop.left=10. Every value "
          "is checked first; one bad value writes nothing. Comments, encoding and every other "
          "value of the files are kept.");
  set->add_option("DIR", setFolder, "Folder holding the settings files")->required()->type_name("");
  set->add_option("SETTINGS", setWords, "NAME=VALUE words, `card`, `channel N`")
      ->required()
      ->type_name("");

  std::string addFolder;
  CLI::App* addChannel = app.add_subcommand(
      "add-channel",
      "Add a channel to CardConfig.xml of DIR, after its last one: the whole camera picture, "
      "adjustments neutral, neither cropped nor turned (change it with set DIR channel N "
      "NAME=VALUE). Comments and every other value of the file are kept.");
  addChannel->add_option("DIR", addFolder, "Folder holding CardConfig.xml")
      ->required()
      ->type_name("");

  std::string cardsFolder;
  std::string cardsSdk;
  CLI::App* cards = app.add_subcommand(
      "cards",
      "List the cards of the card SDK: number and device, driver and bus, the inputs with "
      "the current one and the one each generation selects (generation 1: video source 0, "
      "index 1; generation 2: as CardConfig.xml of DIR, or of the working folder, says), the "
      "signal of the current input, and the formats and sizes the card delivers. Changes "
      "nothing on the cards.");
  cards->add_option("DIR", cardsFolder, "Folder holding CardConfig.xml (optional)")->type_name("");
  cards
      ->add_option("--sdk", cardsSdk,
                   "Card SDK to ask: sim (the simulator) or v4l2 (the machine's V4L2 capture "
                   "devices); without it, the one VESSARO_CARD_SDK chooses, as the libraries do")
      ->check(tools::OneOf({"sim", "v4l2"}))
      ->type_name("sim|v4l2");

  tools::AddVersion(app, 0);
  tools::PlainHelp(app);
  if (const int code = tools::ParsePlainly(app, argc, argv, std::cout, std::cerr); code >= 0) {
    return code == 0 ? tools::kExitFine : tools::kExitError;
  }

  if (*show) {
    const int code = tools::ShowSettings(showFolder, std::cout, std::cerr);
    if (sdk.empty() || code == tools::kExitError) return code;
    std::cout << '\n';
    const int listed = tools::ShowCards(sdk, showFolder, std::cout, std::cerr);
    return listed == tools::kExitFine ? code : listed;
  }
  if (*cards) return tools::ShowCards(cardsSdk, cardsFolder, std::cout, std::cerr);
  if (*set) return tools::SetSettings(setFolder, setWords, std::cout, std::cerr);
  if (*addChannel) return tools::AddChannel(addFolder, std::cout, std::cerr);
  return tools::InitSettings(initFolder, initOptions, std::cout, std::cerr);
}
