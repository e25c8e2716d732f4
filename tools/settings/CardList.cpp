// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardList.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include <vessaro/CGCardInfo.h>

#include "CardConfig.h"
#include "SettingsReport.h"

namespace vessaro::tools {
namespace {

// Generation 1 always asks for video source 0, index 1.
constexpr int kGeneration1Source = 0;
constexpr int kGeneration1Index = 1;

const char* InputTypeName(int type) {
  switch (type) {
    case CG_INPUT_CAMERA:
      return "camera";
    case CG_INPUT_TUNER:
      return "tuner";
    default:
      return "other";
  }
}

// The SDK tells 1 for a signal and 0 for none; anything else shows as unknown.
const char* SignalText(int signal) {
  switch (signal) {
    case 1:
      return "yes";
    case 0:
      return "NO SIGNAL (no camera, or no lock)";
    default:
      return "unknown";
  }
}

// The format number indexes the name table, and any number outside it shows as "?"; for example, 1
// gives "RGB888".
const char* VideoFormatName(int format) {
  static const char* const kNames[] = {"YUV422",  "RGB888", "RGB565", "RGB555",
                                       "RGB8888", "ALL8",   "LIMIT8"};
  return format >= 0 && format < static_cast<int>(std::size(kNames)) ? kNames[format] : "?";
}

// A single size prints once; a range adds its top and, when either step exceeds 1, the steps. For
// example, 32x32 to 1920x1080 with steps 2x2 gives "32x32 to 1920x1080 in steps of 2x2", while
// steps of 1x1 are left out.
std::string SizeText(const tagCG_FRAME_SIZES& s) {
  std::ostringstream text;
  text << s.minWidth << 'x' << s.minHeight;
  if (s.minWidth == s.maxWidth && s.minHeight == s.maxHeight) return text.str();
  text << " to " << s.maxWidth << 'x' << s.maxHeight;
  if (s.stepWidth > 1 || s.stepHeight > 1)
    text << " in steps of " << s.stepWidth << 'x' << s.stepHeight;
  return text.str();
}

std::string SizesText(const tagCG_FORMAT_INFO& format) {
  if (format.sizeCount < 1) return "sizes not told by the driver";
  std::string text;
  // The count told is capped by the array's room, so only stored sizes are read.
  for (int i = 0; i < format.sizeCount && i < CG_INFO_MAX_SIZES; ++i) {
    if (i > 0) text += ", ";
    text += SizeText(format.sizes[i]);
  }
  return text;
}

// The formats grouped by the sizes they come in (a driver often gives every
// format the same range), their codes wrapped, then the ones the SDK copies
// as they come because they are a card format's layout already.
void ListFormats(const tagCG_CARD_INFO& info, std::ostream& out) {
  out << "  formats: " << info.formatTotal;
  // formatTotal is how many formats the driver has, formatCount how many were stored in the info.
  if (info.formatTotal > info.formatCount) out << " (the first " << info.formatCount << " listed)";
  out << '\n';
  // A vector of pairs keeps groups in the order their sizes text first appears; the linear search
  // matches that text exactly.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  std::vector<std::string> copied;
  for (int i = 0; i < info.formatCount && i < CG_INFO_MAX_FORMATS; ++i) {
    const tagCG_FORMAT_INFO& format = info.formats[i];
    const std::string sizes = SizesText(format);
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == sizes; });
    if (group == groups.end()) group = groups.insert(groups.end(), {sizes, {}});
    group->second.push_back(format.code);
    // A negative videoFormat keeps the format out of the copied list; it still appears in its
    // group.
    if (format.videoFormat < 0) continue;
    const std::string name = VideoFormatName(format.videoFormat);
    // When the SDK's name and the driver's code differ, both are shown as "code as name"; equal
    // ones show once.
    copied.push_back(name == format.code ? name : std::string(format.code) + " as " + name);
  }
  constexpr size_t kWidth = 78;
  for (const auto& [sizes, codes] : groups) {
    out << "    " << sizes << ":\n";
    std::string line = "     ";
    for (const std::string& code : codes) {
      // Lines begin with five blanks and each code adds a blank and itself; a code that would pass
      // 78 characters starts a new line. At 75 characters, a 4-letter code would reach 80, so the
      // line is written first.
      if (line.size() + 1 + code.size() > kWidth) {
        out << line << '\n';
        line = "     ";
      }
      line += ' ' + code;
    }
    out << line << '\n';
  }
  if (!copied.empty()) {
    out << "    copied without conversion:";
    for (size_t i = 0; i < copied.size(); ++i) out << (i ? ", " : " ") << copied[i];
    out << '\n';
  }
}

// Where a generation's source and index lead on this card.
struct Selection {
  const char* who;
  int source;
  int index;
  int input;  // -1: names no input of the card
};

void ListCard(const tagCG_CARD_INFO& info, const std::vector<Selection>& selections,
              std::ostream& out) {
  out << "  " << info.cardName << ": driver " << info.driver << ", bus " << info.bus << '\n';
  out << "  inputs:\n";
  // Listing stops at the stored count or the array's room, whichever is less.
  for (int number = 0; number < info.inputCount && number < CG_INFO_MAX_INPUTS; ++number) {
    const tagCG_INPUT_INFO& input = info.inputs[number];
    std::ostringstream line;
    line << "    " << number << ": " << input.name << " (" << InputTypeName(input.type) << ')';
    std::string marks;
    // One input can carry several marks: current and each generation that selects it.
    if (number == info.currentInput) marks += "current";
    for (const Selection& s : selections) {
      if (s.input != number) continue;
      if (!marks.empty()) marks += ", ";
      marks += std::string("selected by ") + s.who;
    }
    out << line.str();
    // Marks are padded to column 34: a 25-character line gets 9 blanks, and one of 34 or more gets
    // a single blank.
    if (!marks.empty())
      out << std::string(line.str().size() < 34 ? 34 - line.str().size() : 1, ' ') << "<- "
          << marks;
    out << '\n';
  }
  // When the driver has more inputs than were stored, the rest are counted, not named.
  if (info.inputTotal > info.inputCount)
    out << "    ... and " << info.inputTotal - info.inputCount << " more inputs\n";
  if (info.inputTotal == 0) out << "    none told by the driver\n";
  for (const Selection& s : selections) {
    if (s.input < 0)
      out << "    " << s.who << "'s video source " << s.source << ", index " << s.index
          << " names no input of this card\n";
  }
  out << "  signal: " << SignalText(info.signal);
  if (info.currentInput >= 0) out << " (input " << info.currentInput << ')';
  out << '\n';
  ListFormats(info, out);
}

}  // namespace

Generation2Source ReadGeneration2Source(const std::filesystem::path& directory) {
  Generation2Source gen2;
  // With no folder, known stays false and why stays empty, which ListCards turns into the hint to
  // give a folder.
  if (directory.empty()) return gen2;
  const std::filesystem::path xml = directory / "CardConfig.xml";
  // The normal form is used in messages, so "./CardConfig.xml" shows as "CardConfig.xml".
  const std::string name = xml.lexically_normal().string();
  std::error_code error;
  // With an error_code the check does not throw; an error counts as no file.
  if (!std::filesystem::is_regular_file(xml, error)) {
    gen2.why = "there is no " + name + " (vessaro-settings init writes one)";
    return gen2;
  }
  // A reader and settings of the tool's own: the library's state is left alone.
  CNodaris reader;
  if (!reader.OpenFile(std::filesystem::absolute(xml, error).string().c_str())) {
    gen2.why = name + " cannot be read (vessaro-settings show says why)";
    return gen2;
  }
  std::vector<std::string> notices;
  // Notices are dropped, since only the source and index are used, read over the defaults of
  // CardConfig{}.
  const CardConfig config = LoadCardConfig(reader, CardConfig{}, notices);
  gen2.known = true;
  gen2.videoSource = config.videoSource;
  gen2.sourceIndex = config.sourceIndex;
  gen2.file = name;
  return gen2;
}

void ListCards(const sdk::CardSdkCalls& calls, const std::string& sdkName,
               const Generation2Source& gen2, std::ostream& out) {
  int total = 0;
  // total stays 0 if the SDK cannot count, and then no card is listed.
  calls.CGGetCardTotal(&total);
  out << "Cards of the card SDK " << sdkName << ": " << total << '\n';
  out << "  generation 1 selects video source " << kGeneration1Source << ", index "
      << kGeneration1Index << " (always)\n";
  if (gen2.known)
    out << "  generation 2 selects video source " << gen2.videoSource << ", index "
        << gen2.sourceIndex << " (" << gen2.file << ")\n";
  else if (!gen2.why.empty())
    out << "  generation 2 selects what its CardConfig.xml says, but " << gen2.why << '\n';
  else
    out << "  generation 2 selects what its CardConfig.xml says (give its folder to see it)\n";
  if (total == 0) {
    out << (sdkName == "v4l2"
                ? "  no V4L2 capture device that can stream (see docs/real-cards.md)\n"
                : "  no simulated cards (CGSIM_CARDS sets how many)\n");
  }
  tagCG_CARD_INFO info;
  for (int card = 1; card <= total; ++card) {
    const int code = calls.CGGetCardInfo(card, &info, static_cast<int>(sizeof info));
    out << "\ncard " << card << ": " << (info.device[0] ? info.device : "no device");
    // The SDK may give no text for a code; an empty one is printed then.
    if (code != CG_OK) {
      const char* why = calls.CGGetErrorString(code);
      out << ": cannot be asked: " << (why ? why : "") << '\n';
      continue;
    }
    out << '\n';
    // Generation 1 is marked on every card, and generation 2 only when its file was read; each
    // input comes from CGInputOfSource, -1 when none is named.
    std::vector<Selection> selections{
        {"generation 1", kGeneration1Source, kGeneration1Index,
         CGInputOfSource(&info, kGeneration1Source, kGeneration1Index)}};
    if (gen2.known)
      selections.push_back({"generation 2", gen2.videoSource, gen2.sourceIndex,
                            CGInputOfSource(&info, gen2.videoSource, gen2.sourceIndex)});
    ListCard(info, selections, out);
  }
}

int ShowCards(const std::string& sdkName, const std::filesystem::path& directory, std::ostream& out,
              std::ostream& err) {
  // The libraries' own choice: the simulator linked, libcgv4l2 loaded.
  const char* asked = sdkName.empty() ? std::getenv("VESSARO_CARD_SDK") : sdkName.c_str();
  sdk::CardSdkKind kind;
  std::string problem;
  const sdk::CardSdkCalls calls = sdk::ResolveCardSdk(asked, kind, problem);
  if (!problem.empty()) {
    // The libraries fall back to the simulator; a listing asked for does not.
    std::string text = problem.substr(0, problem.rfind("; the simulator is used"));
    const std::string variable = "VESSARO_CARD_SDK is \"" + std::string(asked) + '"';
    // When --sdk was given, a message about the variable names the option instead, keeping the
    // rest of its text.
    if (!sdkName.empty() && text.rfind(variable, 0) == 0)
      text = "--sdk " + sdkName + text.substr(variable.size());
    err << "vessaro-settings: " << text << '.';
    // The hint to set the variable is given only when the variable, not --sdk, named no card SDK.
    if (sdkName.empty() && text.find("names no card SDK") != std::string::npos)
      err << " Set it to sim or v4l2, or give --sdk.";
    err << '\n';
    return kExitError;
  }
  std::error_code error;
  // A path that is not a folder, or cannot be checked, stops the command before any card is asked.
  if (!directory.empty() && !std::filesystem::is_directory(directory, error)) {
    err << "vessaro-settings: " << directory.string()
        << " is no folder; give the folder that holds CardConfig.xml, or none.\n";
    return kExitError;
  }
  // With no folder given, the current folder is used when it holds CardConfig.xml; otherwise
  // generation 2 is listed without a file.
  const std::filesystem::path folder = !directory.empty() ? directory
                                       : std::filesystem::is_regular_file("CardConfig.xml", error)
                                           ? std::filesystem::path(".")
                                           : std::filesystem::path();
  ListCards(calls, kind == sdk::CardSdkKind::kV4l2 ? "v4l2" : "sim", ReadGeneration2Source(folder),
            out);
  return kExitFine;
}

}  // namespace vessaro::tools
