// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SettingsSet.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include <vessaro/Vessaro.h>

#include "CardConfig.h"
#include "CardConfigEdit.h"
#include "CardConfigSchema.h"
#include "CardSettingCheck.h"
#include "CardSettingEntries.h"
#include "CardSettingFile.h"
#include "ChannelLimits.h"
#include "FileIo.h"
#include "GbkText.h"
#include "MessageCollector.h"
#include "NearestName.h"
#include "Parvel.h"
#include "SettingsReport.h"
#include "StitchLayout.h"

namespace fs = std::filesystem;

namespace vessaro::tools {
namespace {

// Three wordings, chosen by the bounds. A low of INT_MIN means no bound is stated at all, and a
// high of INT_MAX means only the lower bound is stated. A range of 1 to 16 gives "a whole number
// from 1 to 16".
std::string RangeText(const ValueRange& range) {
  if (range.low == INT_MIN) return "a whole number";
  if (range.high == INT_MAX) return "a whole number of at least " + std::to_string(range.low);
  return "a whole number from " + std::to_string(range.low) + " to " + std::to_string(range.high);
}

/// `text` checked against `range`; empty `why` when it fits.
std::optional<int> CheckedNumber(const std::string& text, const ValueRange& range,
                                 std::string& why) {
  const std::optional<int> number = fileio::ParseDecimal(text, "");
  if (!number) {
    why = "\"" + text + "\" is not a whole number; it must be " + RangeText(range);
  } else if (!range.holds(*number)) {
    why = text + " is outside the valid range; it must be " + RangeText(range);
  }
  // The number comes back only while `why` stays empty. The caller must therefore pass an empty
  // `why`, or even a fitting number is refused.
  return why.empty() ? number : std::nullopt;
}

// ---- CardSetting.ini --------------------------------------------------------

/// The entry named by its key (UTF-8) or its field name; null when none is.
const CardSettingEntry* FindEntry(const std::string& name) {
  // Each entry's field name is tried before its key. The key is converted from GBK on every
  // comparison. The first entry in table order that matches wins.
  for (const CardSettingEntry& entry : kCardSettingEntries) {
    if (name == entry.fieldName || name == GbkToUtf8(entry.key)) return &entry;
  }
  return nullptr;
}

// Names come in pairs: the field name at each even index and its UTF-8 key at the next odd one.
// SetSettings relies on this when it steps by 2 to list only field names.
std::vector<std::string> CardSettingNames() {
  std::vector<std::string> names;
  for (const CardSettingEntry& entry : kCardSettingEntries) {
    names.push_back(entry.fieldName);
    names.push_back(GbkToUtf8(entry.key));
  }
  return names;
}

// ---- CardConfig.xml ---------------------------------------------------------

/// One change asked for.
struct Change {
  // This also serves as SetSettings' target while it reads the words. Changes with -2 are written
  // by WriteCardSetting, and all others by WriteCardConfig, which skips the -2 ones.
  int channel = -1;  ///< -2: CardSetting.ini; -1: the card settings; else Capture index from 0
  const CardSettingEntry* entry = nullptr;  ///< for CardSetting.ini
  const CardConfigValue* xml = nullptr;     ///< for CardConfig.xml
  std::string value;                        ///< checked text to write
};

/// The child `name` of `parent`, added at its end when missing.
pugi::xml_node ChildOf(pugi::xml_node parent, std::string_view name) {
  const std::string childName(name);
  pugi::xml_node child = parent.child(childName.c_str());
  return child ? child : parent.append_child(childName.c_str());
}

/// Sets the text of `element`, replacing its first text node.
void SetText(pugi::xml_node element, const std::string& value) {
  // Only the first plain text node is replaced and any later ones stay. A CDATA node is not
  // node_pcdata, so an element holding only CDATA gets a new text node beside it.
  for (pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_pcdata) {
      child.set_value(value.c_str());
      return;
    }
  }
  element.append_child(pugi::node_pcdata).set_value(value.c_str());
}

/// The element of `value` inside `top` (the root, or a Capture at `topPath`),
/// made with the elements on the way when missing.
pugi::xml_node ElementOf(pugi::xml_node top, std::string_view topPath,
                         const CardConfigValue& value) {
  // `value.path` must begin with `topPath`, and the rest is walked one '/'-separated step at a
  // time. With topPath "X" and path "X/Y/Z", the rest "/Y/Z" leads to child Y, then Z. A path
  // equal to topPath returns `top` itself.
  std::string_view rest = std::string_view(value.path).substr(topPath.size());
  pugi::xml_node element = top;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the '/'
    const size_t end = rest.find('/');
    element = ChildOf(element, rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  return element;
}

/// Writes the changes into CardConfig.xml, keeping everything else as the
/// file has it. False with `why` when it cannot be read, parsed or written.
bool WriteCardConfig(const fs::path& file, const std::vector<Change>& changes, std::ostream& out,
                     std::string& why) {
  // All edits happen in memory and only edit.write touches the file. An unknown channel therefore
  // returns before anything reaches disk.
  CardConfigEdit edit;
  if (!edit.read(file, why)) return false;
  const std::vector<pugi::xml_node> captures = edit.captures();

  for (const Change& change : changes) {
    if (change.channel < -1) continue;
    pugi::xml_node element;
    std::string where = "card";
    if (change.channel >= 0) {
      if (static_cast<size_t>(change.channel) >= captures.size()) {
        // Channels are reported from 1, so index 2 is named "channel 3".
        why = "channel " + std::to_string(change.channel + 1) +
              " does not exist: " + file.string() + " has " + std::to_string(captures.size()) +
              " <Capture> elements (vessaro-settings add-channel " +
              file.parent_path().string() + " adds one)";
        return false;
      }
      element = ElementOf(captures[static_cast<size_t>(change.channel)], kCapturePath, *change.xml);
      where = "channel " + std::to_string(change.channel + 1);
    } else {
      element = ElementOf(edit.config(), kCardConfigRoot, *change.xml);
    }
    std::string before;
    // A missing attribute is appended empty, so its old value shows as "(none)".
    if (change.xml->attribute != nullptr) {
      pugi::xml_attribute attribute = element.attribute(change.xml->attribute);
      if (!attribute) attribute = element.append_attribute(change.xml->attribute);
      before = attribute.value();
      attribute.set_value(change.value.c_str());
    } else {
      before = element.text().get();
      SetText(element, change.value);
    }
    out << "  " << where << ' ' << change.xml->name << ": "
        << (before.empty() ? std::string("(none)") : before) << " -> " << change.value << '\n';
  }
  return edit.write(file, why);
}

/// Writes the changes into CardSetting.ini through the library's INI object,
/// which keeps the file's bytes, comments and line ends.
bool WriteCardSetting(const fs::path& file, const std::vector<Change>& changes, std::ostream& out,
                      std::string& why) {
  const fileio::FileContents contents = fileio::ReadRegularFile(file.string());
  if (!contents.ok()) {
    why = contents.missing() ? "there is no " + file.string() + " (vessaro-settings init " +
                                   file.parent_path().string() +
                                   " creates one; for CardConfig.xml write "
                                   "`card NAME=VALUE` or `channel N NAME=VALUE`)"
                             : file.string() + " cannot be read: " + contents.reason();
    return false;
  }
  // A UTF-8 file is refused before any value is loaded or written.
  if (CheckCardSettingText(contents.data).utf8) {
    why = file.string() +
          " is saved as UTF-8, and the libraries read it as GBK; convert it first with: " +
          Utf8ToGbkCommand(file.string());
    return false;
  }
  CardParam param;
  LoadCardParamFile(file.string(), param, nullptr);
  // The file's values are kept here to compare stitch notices and to print each old value.
  const CardParam before = param;
  for (const Change& change : changes) {
    // Values were checked and rewritten by std::to_string in SetSettings, so stoi always gets a
    // plain decimal.
    if (change.channel == -2) change.entry->field(param) = std::stoi(change.value);
  }
  // The stitch check runs only with at least one camera and both sides inside kFrameSideRange. The
  // camera count is clamped to 0 to kMaxChannels first.
  const int count = std::clamp<int32_t>(param.cameraCount, 0, kMaxChannels);
  const bool sizeFits = kFrameSideRange.holds(param.width) && kFrameSideRange.holds(param.height);
  if (count >= 1 && sizeFits) {
    const std::string notice = StitchSettingsNotice(param, count, kMaxFrameSide);
    // A change is refused only when it produces a notice that the file's own values did not
    // already give. A file that already does not fit can still take changes that leave the same
    // notice.
    if (!notice.empty() &&
        StitchSettingsNotice(before, std::clamp<int32_t>(before.cameraCount, 0, kMaxChannels),
                             kMaxFrameSide) != notice) {
      why = "with these values the cameras do not fit the stitched picture: " + notice;
      return false;
    }
  }

  // If Flush fails, the texts taken from `messages` become `why`. A generic reason is used when
  // there are none.
  MessageCollector messages;
  CParvel ini(file.string().c_str());
  for (const Change& change : changes) {
    if (change.channel != -2) continue;
    const int value = std::stoi(change.value);
    out << "  " << GbkToUtf8(change.entry->key) << " (" << change.entry->fieldName
        << "): " << FieldValue(*change.entry, before) << " -> " << value << '\n';
    // This writes into the INI object in memory. Nothing reaches the file until Flush.
    ini.WriteInt(change.entry->section, change.entry->key, value);
  }
  if (!ini.Flush()) {
    for (const CollectedMessage& message : messages.take()) why += message.text;
    if (why.empty()) why = "cannot write " + file.string();
    return false;
  }
  return true;
}

}  // namespace

// Names keep the order of kCardConfigValues.
std::vector<std::string> CardConfigSettingNames(bool perChannel) {
  std::vector<std::string> names;
  for (const CardConfigValue& value : kCardConfigValues) {
    if (value.perChannel() == perChannel) names.push_back(value.name);
  }
  return names;
}

// Errors are taken into `error` rather than thrown. If absolute fails, the empty path is not a
// directory and is reported. The hint is added only when the path exists but is not a folder.
std::optional<fs::path> SettingsDirectory(const fs::path& folder, std::ostream& err) {
  std::error_code error;
  // The INI library takes a relative name in the settings folder, not here.
  const fs::path directory = fs::absolute(folder, error).lexically_normal();
  if (!fs::is_directory(directory, error)) {
    err << "vessaro-settings: there is no folder " << directory.string()
        << (fs::exists(directory, error) ? " (give the folder that holds the settings files)" : "")
        << '\n';
    return std::nullopt;
  }
  return directory;
}

// Every word is checked first and every refusal is gathered, so all of them are reported together.
// Only with no refusal are the files written: CardSetting.ini first, then CardConfig.xml.
int SetSettings(const fs::path& folder, const std::vector<std::string>& words, std::ostream& out,
                std::ostream& err) {
  const std::optional<fs::path> found = SettingsDirectory(folder, err);
  if (!found) return kExitError;
  const fs::path& directory = *found;
  std::vector<Change> changes;
  std::vector<std::string> refused;
  // Words before any `card` or `channel` therefore go to CardSetting.ini.
  int target = -2;  // where the next NAME=VALUE goes, as Change::channel
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "card") {
      target = -1;
      continue;
    }
    if (word == "channel") {
      std::string why;
      // The channel number must fit kChannelCountRange. When it is missing or bad, checking stops
      // at that word and the words after it are not examined.
      const std::optional<int> number =
          i + 1 < words.size() ? CheckedNumber(words[i + 1], kChannelCountRange, why) : std::nullopt;
      if (!number) {
        refused.push_back("`channel` must be followed by the channel's number, 1 to " +
                          std::to_string(kMaxChannels) +
                          (i + 1 < words.size() ? " (not \"" + words[i + 1] + "\")" : ""));
        break;
      }
      // The number is counted from 1 and stored from 0, so `channel 3` becomes index 2.
      target = *number - 1;
      ++i;
      continue;
    }
    const size_t equals = word.find('=');
    // A word starting with '=' has an empty name and is refused. An empty value passes here and is
    // refused later by the number or card type check.
    if (equals == std::string::npos || equals == 0) {
      refused.push_back("\"" + word + "\" is not NAME=VALUE, `card` or `channel N`");
      continue;
    }
    const std::string name = word.substr(0, equals);
    const std::string value = word.substr(equals + 1);
    Change change;
    change.channel = target;
    ValueRange range;
    std::string place;
    if (target == -2) {
      change.entry = FindEntry(name);
      place = "CardSetting.ini";
      if (change.entry != nullptr) range = change.entry->range;
    } else {
      change.xml = FindCardConfigValue(name, target >= 0);
      place = target == -1 ? "the card settings of CardConfig.xml" : "a channel of CardConfig.xml";
      if (change.xml != nullptr) range = change.xml->range;
    }
    if (change.entry == nullptr && change.xml == nullptr) {
      const std::vector<std::string> known =
          target == -2 ? CardSettingNames() : CardConfigSettingNames(target >= 0);
      const std::string nearest = NearestName(name, known);
      std::string names;
      // Only every second name of CardSettingNames is listed, which shows field names and leaves
      // out the keys.
      for (size_t k = 0; k < known.size(); k += target == -2 ? 2 : 1) {
        names += (names.empty() ? "" : ", ") + known[k];
      }
      // A name that belongs elsewhere: say where it goes.
      std::string elsewhere;
      // The hints are tried in order: card setting, then CardSetting.ini entry, then channel
      // setting, then the nearest name. A card-level name given after `channel 2` is told to use
      // `card`.
      if (target != -1 && FindCardConfigValue(name, false) != nullptr) {
        elsewhere = "; it is a card setting of CardConfig.xml: write `card " + name + "=...`";
      } else if (target != -2 && FindEntry(name) != nullptr) {
        elsewhere = "; it is a setting of CardSetting.ini: give it before `card` or `channel`";
      } else if (target == -1 && FindCardConfigValue(name, true) != nullptr) {
        elsewhere = "; it is a channel setting: write `channel N " + name + "=...`";
      } else if (!nearest.empty()) {
        elsewhere = "; did you mean " + nearest + "?";
      }
      refused.push_back(name + " is not a setting of " + place + elsewhere +
                        " (the names: " + names + ")");
      continue;
    }
    std::string why;
    // Card types are compared lowercased and stored lowercased. The refusal names only the first
    // two entries of kCardTypes.
    if (change.xml != nullptr && change.xml->reading == ValueReading::kCardType) {
      std::string lower = value;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (std::none_of(kCardTypes.begin(), kCardTypes.end(),
                       [&lower](const CardTypeName& type) { return lower == type.name; })) {
        why = "\"" + value + "\" is neither " + kCardTypes[0].name + " nor " + kCardTypes[1].name;
      }
      change.value = lower;
    } else if (const std::optional<int> number = CheckedNumber(value, range, why)) {
      change.value = std::to_string(*number);
    }
    if (!why.empty()) {
      refused.push_back(name + ": " + why);
      continue;
    }
    changes.push_back(change);
  }
  // Words that were only `card` or `channel N` leave nothing to write, and that counts as a
  // refusal.
  if (refused.empty() && changes.empty()) {
    refused.push_back("give at least one NAME=VALUE");
  }
  if (!refused.empty()) {
    for (const std::string& reason : refused) err << "vessaro-settings set: " << reason << '\n';
    err << "vessaro-settings set: nothing was written\n";
    return kExitError;
  }

  const bool ini =
      std::any_of(changes.begin(), changes.end(), [](const Change& c) { return c.channel == -2; });
  const bool xml =
      std::any_of(changes.begin(), changes.end(), [](const Change& c) { return c.channel != -2; });
  std::string why;
  if (ini) {
    const fs::path file = directory / kCardSettingFileName;
    std::ostringstream said;
    // Each file's report is buffered and printed only after that file is written successfully.
    if (!WriteCardSetting(file, changes, said, why)) {
      err << "vessaro-settings set: " << why << "\nvessaro-settings set: nothing was written\n";
      return kExitError;
    }
    out << file.string() << ":\n" << said.str();
  }
  if (xml) {
    const fs::path file = directory / kCardConfigFileName;
    std::ostringstream said;
    // CardConfig.xml is written after CardSetting.ini has succeeded. A failure here leaves
    // CardSetting.ini already changed, so this message does not say nothing was written.
    if (!WriteCardConfig(file, changes, said, why)) {
      err << "vessaro-settings set: " << why << '\n';
      return kExitError;
    }
    out << file.string() << ":\n" << said.str();
  }
  return kExitFine;
}

}  // namespace vessaro::tools
