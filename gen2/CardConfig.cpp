// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardConfig.h"

#include <cctype>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ChannelLimits.h"
#include "FileIo.h"
#include "Utf8.h"

namespace vessaro {

namespace {

// Paths and attribute names of the settings file.
constexpr const char* kCapturePath = "/Config/Capture";
constexpr const char* kCardTypePath = "/Config/CardParam/CardType";
constexpr const char* kVideoFormatPath = "/Config/CardParam/VideoFormat";
constexpr const char* kVideoSourcePath = "/Config/CardParam/VideoSource";
constexpr const char* kSourceIndexPath = "/Config/CardParam/SourceIndex";
constexpr const char* kAssemblyTypePath = "/Config/AssemblyType";
constexpr const char* kImageSizePath = "/Config/Capture/ImageSize";
constexpr const char* kImageParamPath = "/Config/Capture/ImageParam";
constexpr const char* kCropPath = "/Config/Capture/Crop";
constexpr const char* kRotatePath = "/Config/Capture/Rotate";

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

/// Reads the named integer attributes of the index-th element of `path` into
/// `fields`; the attributes whose text is not a number are reported together.
void ReadChannelAttributes(const CNodaris& reader, const char* path, int index,
                           std::initializer_list<std::pair<const char*, int32_t*>> fields,
                           LoadReport& report) {
  std::string notNumbers;
  for (const auto& [name, field] : fields) {
    *field = reader.GetAttrInt(path, name, index);
    if (*field != 0) continue;
    std::string text = reader.getXmlString((NthElement(path, index) + "/@" + name).c_str());
    if (IsNotNumber(text)) {
      notNumbers += std::string(notNumbers.empty() ? "" : ", ") + name + "=" + Quoted(text);
    }
  }
  if (!notNumbers.empty()) {
    report.Add(ChannelElementName(path, index) +
               " has values that are not whole decimal numbers in int range (" + notNumbers +
               "). 0 is used for each.");
  }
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

  // Lower-cased byte by byte as the C runtime does in the program's locale;
  // only an exact match counts, blanks included.
  const std::string cardTypeText = reader.getXmlString(kCardTypePath);
  std::string cardType = cardTypeText;
  for (char& c : cardType) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (cardType == "qp") {
    config.crystalSelect = 1;
  } else if (cardType == "cg") {
    config.crystalSelect = 0;
  } else {
    report.Add(std::string(kCardTypePath) + " is " + Quoted(cardTypeText) +
               ", which is neither \"qp\" nor \"cg\". The crystal selection stays " +
               std::to_string(config.crystalSelect) + ".");
  }

  // A format outside the table is kept: the channel layer refuses and reports it.
  config.videoFormat = ReadCardInt(reader, kVideoFormatPath, report);
  config.videoSource = ReadCardInt(reader, kVideoSourcePath, report);
  config.sourceIndex = ReadCardInt(reader, kSourceIndexPath, report);
  config.assemblyType = ReadCardInt(reader, kAssemblyTypePath, report);

  for (int i = 0; i < count; ++i) {
    ChannelSetting setting{};
    // Sizes are the channel layer's to check and report.
    setting.width = reader.GetAttrInt(kImageSizePath, "width", i);
    setting.height = reader.GetAttrInt(kImageSizePath, "height", i);
    ReadChannelAttributes(reader, kImageParamPath, i,
                          {{"brightness", &setting.brightness},
                           {"contrast", &setting.contrast},
                           {"hue", &setting.hue},
                           {"saturation", &setting.saturation}},
                          report);
    ReadChannelAttributes(reader, kCropPath, i,
                          {{"left", &setting.cropLeft},
                           {"right", &setting.cropRight},
                           {"top", &setting.cropTop},
                           {"bottom", &setting.cropBottom}},
                          report);

    std::string negative;
    const std::pair<const char*, int32_t> margins[] = {{"left", setting.cropLeft},
                                                       {"right", setting.cropRight},
                                                       {"top", setting.cropTop},
                                                       {"bottom", setting.cropBottom}};
    for (const auto& [name, value] : margins) {
      if (value < 0) {
        negative +=
            std::string(negative.empty() ? "" : ", ") + name + "=\"" + std::to_string(value) + "\"";
      }
    }
    if (!negative.empty()) {
      report.Add(ChannelElementName(kCropPath, i) + " has negative margins (" + negative +
                 "). A negative margin counts as 0.");
    }

    int rotate = reader.getXmlInt(kRotatePath, i);
    if (rotate >= ROTATE_CW90 && rotate <= ROTATE_NONE) {
      setting.rotate = static_cast<tagRotateType>(rotate);
      if (rotate == 0) {
        std::string text = reader.getXmlString(NthElement(kRotatePath, i).c_str());
        if (IsNotNumber(text)) {
          report.Add(ChannelElementName(kRotatePath, i) + " is " + Quoted(text) +
                     ", which is not a whole decimal number. 0 is used: a quarter turn "
                     "clockwise.");
        }
      }
    } else {
      setting.rotate = ROTATE_NONE;
      report.Add(ChannelElementName(kRotatePath, i) + " is " + std::to_string(rotate) +
                 ", which is not 0 to 3. 3 is used: the picture is not turned.");
    }
    config.channelSettings.push_back(setting);
  }
  return config;
}

}  // namespace vessaro
