// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-settings: shows the settings files of a folder, or creates them.
//
//   vessaro-settings show [DIR]                CardSetting.ini and CardConfig.xml in DIR,
//                                              every value, a warning for each one the
//                                              libraries would not take as it stands
//     --sdk sim|v4l2                           also the card listing below
//   vessaro-settings cards [--sdk sim|v4l2] [DIR]
//                                              the cards of the card SDK: device, driver
//                                              and bus, inputs with the one each
//                                              generation selects, signal, formats
//   vessaro-settings init [--cameras N] [--channels N] [DIR]
//                                              the default CardSetting.ini and the sample
//                                              CardConfig.xml, where none exist
//   vessaro-settings set [DIR] [card | channel N] NAME=VALUE ...
//                                              changes values, checked as the libraries
//                                              take them (SettingsSet.h)
//   vessaro-settings add-channel [DIR]         one more channel in CardConfig.xml
//
// DIR may also be given as --settings DIR, as on every tool. Without it,
// show, set and cards take the folder the settings rule of every program
// finds (host/SettingsRule.h), and init writes into the user's folder
// (~/.config/vessaro), which that rule reads first.
//
// Exit codes: 0 fine, 1 warnings shown (show), 2 usage or I/O errors.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "CardConfig.h"
#include "CardList.h"
#include "CardSettingFile.h"
#include "ChannelLimits.h"
#include "PlainOptions.h"
#include "SettingsReport.h"
#include "SettingsRule.h"
#include "SettingsSet.h"

namespace {

namespace fs = std::filesystem;
using vessaro::kCardConfigFileName;
using vessaro::kCardSettingFileName;

/// Adds --settings DIR to `command`: the same as its DIR.
void AddSettingsOption(CLI::App* command, std::string& folder) {
  command->add_option("--settings", folder, "The settings folder, as DIR")->type_name("DIR");
}

/// The folder given: DIR or --settings DIR (both: the same one), or empty.
/// False, with the reason on standard error, when both differ.
bool GivenFolder(const std::string& positional, const std::string& option, std::string& folder) {
  if (!positional.empty() && !option.empty() && positional != option) {
    std::cerr << "vessaro-settings: give the folder once: DIR " << positional
              << " and --settings " << option << " differ\n";
    return false;
  }
  folder = !option.empty() ? option : positional;
  return true;
}

/// The folder a command reads: the one given, else the first place of the
/// settings rule that holds either file. False, with the reason on standard
/// error, when they differ or, with `required`, nothing is found (cards
/// lists the cards without settings).
bool FolderInForce(const std::string& positional, const std::string& option, bool required,
                   std::string& folder) {
  namespace host = vessaro::host;
  if (!GivenFolder(positional, option, folder)) return false;
  if (!folder.empty()) return true;
  const host::SettingsChoice choice =
      host::ChooseSettingsFolder(host::SettingsPlacesOfThisProcess(""), [](const fs::path& place) {
        std::error_code missing;
        for (const char* name : {kCardSettingFileName, kCardConfigFileName}) {
          if (fs::symlink_status(place / name, missing).type() != fs::file_type::not_found)
            return true;
        }
        return false;
      });
  folder = choice.folder.string();
  if (choice.found() || !required) return true;
  std::cerr << "vessaro-settings: give the folder (DIR): "
            << host::NoSettingsText(choice.places,
                                    std::string(kCardSettingFileName) + " or " + kCardConfigFileName,
                                    "--settings DIR")
            << '\n';
  return false;
}

/// A word of `set` that is a setting, not its folder.
bool IsSetting(const std::string& word) {
  std::error_code error;
  return word.find('=') != std::string::npos ||
         ((word == "card" || word == "channel") && !fs::is_directory(word, error));
}

}  // namespace

int main(int argc, char** argv) {
  namespace tools = vessaro::tools;
  CLI::App app{
      "Shows and creates the settings files of the Vessaro libraries: CardSetting.ini "
      "(generation 1) and CardConfig.xml (generation 2). The programs find them by one rule: "
      "--settings DIR, else VESSARO_SETTINGS_DIR, else the first of ~/.config/vessaro "
      "($XDG_CONFIG_HOME), the program's folder and " VESSARO_SYSTEM_SETTINGS_DIR
      " that holds them.",
      "vessaro-settings"};
  app.require_subcommand(1);

  std::string showFolder;
  std::string showOption;
  CLI::App* show = app.add_subcommand(
      "show",
      "Print CardSetting.ini and CardConfig.xml of DIR in UTF-8 with every value, and a "
      "warning for each value the libraries would not take as it stands (exit code 1 "
      "when there is one). Without DIR: the folder the programs would read.");
  show->add_option("DIR", showFolder, "Folder holding the settings files")->type_name("");
  AddSettingsOption(show, showOption);
  std::string sdk;
  show->add_option("--sdk", sdk,
                   "Also list the cards of this card SDK as `cards` does (sim or v4l2: the "
                   "machine's V4L2 capture devices)")
      ->check(tools::OneOf({"sim", "v4l2"}))
      ->type_name("sim|v4l2");

  std::string initFolder;
  std::string initOption;
  tools::InitOptions initOptions;
  CLI::App* init = app.add_subcommand(
      "init",
      "Write the default CardSetting.ini and the commented sample CardConfig.xml into "
      "DIR (created when missing), each only where no such file exists: an existing "
      "file is never overwritten. Without DIR: ~/.config/vessaro ($XDG_CONFIG_HOME), which "
      "the programs read before the installed settings.");
  init->add_option("DIR", initFolder, "Folder to put the settings files in")->type_name("");
  AddSettingsOption(init, initOption);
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
  std::string setOption;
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
          "value of the files are kept. Without DIR: the folder the programs would read.");
  set->add_option("DIR", setFolder, "Folder holding the settings files")->type_name("");
  set->add_option("SETTINGS", setWords, "NAME=VALUE words, `card`, `channel N`")->type_name("");
  AddSettingsOption(set, setOption);

  std::string addFolder;
  std::string addOption;
  CLI::App* addChannel = app.add_subcommand(
      "add-channel",
      "Add a channel to CardConfig.xml of DIR, after its last one: the whole camera picture, "
      "adjustments neutral, neither cropped nor turned (change it with set DIR channel N "
      "NAME=VALUE). Comments and every other value of the file are kept. Without DIR: the "
      "folder the programs would read.");
  addChannel->add_option("DIR", addFolder, "Folder holding CardConfig.xml")->type_name("");
  AddSettingsOption(addChannel, addOption);

  std::string cardsFolder;
  std::string cardsOption;
  std::string cardsSdk;
  CLI::App* cards = app.add_subcommand(
      "cards",
      "List the cards of the card SDK: number and device, driver and bus, the inputs with "
      "the current one and the one each generation selects (generation 1: video source 0, "
      "index 1; generation 2: as CardConfig.xml of DIR, or of the working folder, says), the "
      "signal of the current input, and the formats and sizes the card delivers. Changes "
      "nothing on the cards.");
  cards->add_option("DIR", cardsFolder, "Folder holding CardConfig.xml (optional)")->type_name("");
  AddSettingsOption(cards, cardsOption);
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

  std::string folder;
  if (*show) {
    if (!FolderInForce(showFolder, showOption, true, folder)) return tools::kExitError;
    const int code = tools::ShowSettings(folder, std::cout, std::cerr);
    if (sdk.empty() || code == tools::kExitError) return code;
    std::cout << '\n';
    const int listed = tools::ShowCards(sdk, folder, std::cout, std::cerr);
    return listed == tools::kExitFine ? code : listed;
  }
  if (*cards) {
    if (!FolderInForce(cardsFolder, cardsOption, false, folder)) return tools::kExitError;
    return tools::ShowCards(cardsSdk, folder, std::cout, std::cerr);
  }
  if (*set) {
    // Without DIR its place holds the first setting.
    if (!setFolder.empty() && (!setOption.empty() || IsSetting(setFolder))) {
      setWords.insert(setWords.begin(), setFolder);
      setFolder.clear();
    }
    if (setWords.empty()) {
      std::cerr << "vessaro-settings: give the settings to change: set [DIR] NAME=VALUE ...\n";
      return tools::kExitError;
    }
    if (!FolderInForce(setFolder, setOption, true, folder)) return tools::kExitError;
    return tools::SetSettings(folder, setWords, std::cout, std::cerr);
  }
  if (*addChannel) {
    if (!FolderInForce(addFolder, addOption, true, folder)) return tools::kExitError;
    return tools::AddChannel(folder, std::cout, std::cerr);
  }
  // init makes settings: into the folder given, else the user's folder, never
  // one the rule found.
  if (!GivenFolder(initFolder, initOption, folder)) return tools::kExitError;
  if (folder.empty()) {
    folder = vessaro::host::UserSettingsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))
                 .string();
  }
  if (folder.empty()) {
    std::cerr << "vessaro-settings: give the folder (DIR): without a home folder there is no "
                 "~/.config/vessaro\n";
    return tools::kExitError;
  }
  return tools::InitSettings(folder, initOptions, std::cout, std::cerr);
}
