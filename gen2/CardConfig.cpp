// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardConfig.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "CardConfigSchema.h"
#include "ChannelLimits.h"
#include "FileIo.h"
#include "Utf8.h"

namespace vessaro {

namespace {

/// A user's text for a message: quoted, cut after 60 bytes (at a character
/// boundary of UTF-8) so a runaway text does not flood the box.
std::string Quoted(const std::string& text) {
  constexpr size_t kMaxShown = 60;
  if (text.size() <= kMaxShown) return "\"" + text + "\"";
  return "\"" + std::string(Utf8Prefix(text, kMaxShown)) + "...\"";
}

/// XPath of the index-th (from 0) element in document order of a path.
std::string NthElement(const char* path, int index) {
  return std::string("(") + path + ")[" + std::to_string(index + 1) + "]";
}

/// How a message names the element of channel `index` (from 0) that was
/// read; messages number channels from 1.
std::string ChannelElementName(const char* path, int index) {
  std::string name(path);
  return name.substr(name.rfind('/') + 1) + " of channel " + std::to_string(index + 1) +
         " (element " + std::to_string(index + 1) + " of " + path + ")";
}

/// True for a text that is there but is no whole decimal number in int range
/// ("abc", "1.5", "99999999999"). A missing or blank text is not reported: the
/// file simply leaves that value out.
bool IsNotNumber(const std::string& text) {
  return text.find_first_not_of(fileio::kXmlBlanks) != std::string::npos &&
         !fileio::ParseDecimal(text, fileio::kXmlBlanks);
}

std::string NotNumberText(const std::string& what, const std::string& text) {
  return what + " is " + Quoted(text) +
         ", which is not a whole decimal number in int range. 0 is used.";
}

/// Collects what a load corrected, one text per problem, each naming the file.
class LoadReport {
 public:
  LoadReport(std::string file, std::vector<std::string>& texts)
      : file_(std::move(file)), texts_(texts) {}
  void Add(const std::string& text) { texts_.push_back(file_ + ": " + text); }

 private:
  std::string file_;
  std::vector<std::string>& texts_;  ///< the caller's; borrowed for the load
};

/// One integer element text of the card settings; a text that is not a
/// number is reported.
int32_t ReadCardInt(const CNodaris& reader, const char* path, LoadReport& report) {
  int value = reader.getXmlInt(path);
  if (value == 0) {
    std::string text = reader.getXmlString(path);
    if (IsNotNumber(text)) report.Add(NotNumberText(path, text));
  }
  return value;
}

/// Reads the attributes of the index-th element of `values`' element into
/// `setting`; of those the loader checks, the ones whose text is not a number
/// are reported together, and so are negative margins.
void ReadChannelAttributes(const CNodaris& reader, const std::vector<const CardConfigValue*>& values,
                           int index, ChannelSetting& setting, LoadReport& report) {
  const char* path = values.front()->path;
  std::string notNumbers;
  std::string negative;
  for (const CardConfigValue* value : values) {
    const char* name = value->attribute;
    int32_t& field = setting.*value->channel;
    field = reader.GetAttrInt(path, name, index);
    if (value->reading == ValueReading::kSize) continue;  // the channel layer's to report
    if (field == 0) {
      std::string text = reader.getXmlString((NthElement(path, index) + "/@" + name).c_str());
      if (IsNotNumber(text)) {
        notNumbers += std::string(notNumbers.empty() ? "" : ", ") + name + "=" + Quoted(text);
      }
    }
    if (value->reading == ValueReading::kMargin && field < 0) {
      negative +=
          std::string(negative.empty() ? "" : ", ") + name + "=\"" + std::to_string(field) + "\"";
    }
  }
  if (!notNumbers.empty()) {
    report.Add(ChannelElementName(path, index) +
               " has values that are not whole decimal numbers in int range (" + notNumbers +
               "). 0 is used for each.");
  }
  if (!negative.empty()) {
    report.Add(ChannelElementName(path, index) + " has negative margins (" + negative +
               "). A negative margin counts as 0.");
  }
}

/// The card type's text gives the crystal selection; `config` keeps the one
/// it holds when the text names neither card type.
void ReadCardType(const CNodaris& reader, const char* path, CardConfig& config,
                  LoadReport& report) {
  // Lower-cased byte by byte as the C runtime does in the program's locale;
  // only an exact match counts, blanks included.
  const std::string text = reader.getXmlString(path);
  std::string cardType = text;
  for (char& c : cardType) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const CardTypeName& known : kCardTypes) {
    if (cardType == known.name) {
      config.crystalSelect = known.crystalSelect;
      return;
    }
  }
  report.Add(std::string(path) + " is " + Quoted(text) + ", which is neither \"" +
             kCardTypes[0].name + "\" nor \"" + kCardTypes[1].name +
             "\". The crystal selection stays " + std::to_string(config.crystalSelect) + ".");
}

/// The index-th turn; a number outside the turns is reported and not turned.
tagRotateType ReadTurn(const CNodaris& reader, const char* path, int index, LoadReport& report) {
  const int rotate = reader.getXmlInt(path, index);
  if (rotate < ROTATE_CW90 || rotate > ROTATE_NONE) {
    report.Add(ChannelElementName(path, index) + " is " + std::to_string(rotate) +
               ", which is not 0 to 3. 3 is used: the picture is not turned.");
    return ROTATE_NONE;
  }
  if (rotate == 0) {
    std::string text = reader.getXmlString(NthElement(path, index).c_str());
    if (IsNotNumber(text)) {
      report.Add(ChannelElementName(path, index) + " is " + Quoted(text) +
                 ", which is not a whole decimal number. 0 is used: a quarter turn "
                 "clockwise.");
    }
  }
  return static_cast<tagRotateType>(rotate);
}

/// The channel values grouped by their element, in file order: the
/// attributes of one element are read, and reported, together.
std::vector<std::vector<const CardConfigValue*>> ChannelElements() {
  std::vector<std::vector<const CardConfigValue*>> elements;
  for (const CardConfigValue& value : kCardConfigValues) {
    if (!value.perChannel()) continue;
    if (elements.empty() || std::string_view(elements.back().front()->path) != value.path) {
      elements.emplace_back();
    }
    elements.back().push_back(&value);
  }
  return elements;
}

}  // namespace

CardConfig LoadCardConfig(const CNodaris& reader, const CardConfig& before,
                          std::vector<std::string>& notices) {
  CardConfig config;
  config.crystalSelect = before.crystalSelect;
  if (!reader.isOpen()) return config;
  LoadReport report(reader.path(), notices);

  int count = reader.GetNodeCount(kCapturePath);
  if (count < 0) count = 0;
  if (count > kMaxChannels) {
    report.Add(std::to_string(count) + " " + kCapturePath +
               " elements found, but the library drives at most " + std::to_string(kMaxChannels) +
               " channels. The first " + std::to_string(kMaxChannels) +
               " are used; the others are ignored.");
    count = kMaxChannels;
  }
  config.channelCount = count;

  for (const CardConfigValue& value : kCardConfigValues) {
    if (value.reading == ValueReading::kCardType) {
      ReadCardType(reader, value.path, config, report);
    } else if (value.card != nullptr) {
      // A format outside the table is kept: the channel layer refuses and reports it.
      config.*value.card = ReadCardInt(reader, value.path, report);
    }
  }

  const auto elements = ChannelElements();
  for (int i = 0; i < count; ++i) {
    ChannelSetting setting{};
    for (const std::vector<const CardConfigValue*>& values : elements) {
      if (values.front()->reading == ValueReading::kTurn) {
        setting.rotate = ReadTurn(reader, values.front()->path, i, report);
      } else {
        ReadChannelAttributes(reader, values, i, setting, report);
      }
    }
    config.channelSettings.push_back(setting);
  }
  return config;
}

}  // namespace vessaro
