// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SettingsReport.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <vessaro/CVessaro.h>
#include <vessaro/Vessaro.h>

#include "CardConfig.h"
#include "CardConfigCheck.h"
#include "CardSettingCheck.h"
#include "CardSettingEntries.h"
#include "CardSettingFile.h"
#include "ChannelLimits.h"
#include "FileIo.h"
#include "GbkText.h"
#include "MessageCollector.h"
#include "Parvel.h"
#include "StitchLayout.h"
#include "VideoFormatNames.h"

namespace fs = std::filesystem;

namespace vessaro::tools {
namespace {

// A short local name for kMaxFrameSide, printed as the upper bound in every size warning.
constexpr int kMaxSide = kMaxFrameSide;

/// Warnings of one file, printed after its listing.
class Warnings {
 public:
  /// `file`'s path is cut from the start of the texts the loaders report, as
  /// the listing already names the file.
  explicit Warnings(std::string file) : file_(std::move(file)) {}

  // The prefix is cut only when the text starts with it. With file "/a/x.ini", the text "/a/x.ini:
  // bad key" is kept as "bad key"; any other text is kept whole.
  void add(std::string text) {
    const std::string prefix = file_ + ": ";
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    texts_.push_back(std::move(text));
  }
  // Each newline inside a warning is followed by four spaces, so continuation lines stay under
  // their warning. The count returned becomes ShowResult.warnings.
  int print(std::ostream& out) const {
    for (const std::string& text : texts_) {
      out << "  warning: ";
      for (char c : text) {
        out << c;
        if (c == '\n') out << "    ";  // the lines of one warning stay together
      }
      out << '\n';
    }
    return static_cast<int>(texts_.size());
  }

 private:
  // The absolute path of the listed file, used to build the prefix that add strips.
  std::string file_;
  // Warnings in the order they were added, which is the order they are printed.
  std::vector<std::string> texts_;
};

// A text shorter than width is padded to width columns; a text as long or longer still gets one
// space. For example, "cameraCount" (11 chars) at width 17 gets 6 spaces.
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + ' ' : text + std::string(width - text.size(), ' ');
}

/// Why `file` cannot be opened for reading, or empty when it can: what the
/// libraries would refuse (a folder, a FIFO, a socket or a device in its
/// place, which are never opened for a read that could wait; no permission).
/// The loaders treat such a file as unreadable; the tool says why instead.
std::string UnreadableReason(const fs::path& file) {
  // reason() is empty when the file opened as a regular file, which is how the callers tell
  // readable from unreadable.
  return fileio::OpenRegularFile(file.string()).reason();
}

// ---- CardSetting.ini ------------------------------------------------------

/// The three sections, in the order they first appear in kCardSettingEntries.
const char* SectionMeaning(int sectionIndex) {
  static const char* const kMeanings[] = {"card settings", "stitching settings",
                                          "picture adjustment settings"};
  // Indexes 3 and above get an empty meaning instead of an entry of the array.
  return sectionIndex < 3 ? kMeanings[sectionIndex] : "";
}

std::string RotateDirectionMeaning(int32_t direction) {
  // Only 0 and 1 are tested, so every other value, 2 or -1 alike, is described as anticlockwise.
  if (direction == 0) return "not turned";
  if (direction == 1) return "each camera picture turned a quarter clockwise";
  return "each camera picture turned a quarter anticlockwise";
}

/// "fieldName (key)" for a warning.
std::string EntryName(const CardSettingEntry& entry) {
  // The key is held as GBK bytes and converted to UTF-8 so the warning prints readably.
  return std::string(entry.fieldName) + " (" + GbkToUtf8(entry.key) + ")";
}

/// The entry that fills the field named `fieldName` (one that has an entry).
const CardSettingEntry& EntryOf(const char* fieldName) {
  // This is a linear search by exact field name. A name with no entry falls back to the first
  // entry.
  for (const CardSettingEntry& entry : kCardSettingEntries)
    if (std::strcmp(entry.fieldName, fieldName) == 0) return entry;
  return kCardSettingEntries[0];
}

void CheckCardParam(const CardParam& param, Warnings& warnings) {
  // The count is clamped to 0 to kMaxChannels to say what the library uses. For example, 7 gives 4
  // cameras and -3 gives 0, which gets the no-picture wording.
  const int32_t count = param.cameraCount;
  if (count < 1 || count > kMaxChannels) {
    const int used = std::clamp<int32_t>(count, 0, kMaxChannels);
    warnings.add(
        EntryName(EntryOf("cameraCount")) + " is " + std::to_string(count) +
        ", outside 1 to 4: the library uses " + std::to_string(used) +
        (used == 0 ? ", so no camera is opened and MergeImage gives no picture." : " cameras."));
  }
  if (!IsKnownVideoFormat(param.videoFormat)) {
    warnings.add(EntryName(EntryOf("videoFormat")) + " is " + std::to_string(param.videoFormat) +
                 ", outside 0 to 6: the channels get no frame buffer and stay black.");
  }
  // Computed once because it also gates the stitching check below.
  const bool sizeFits = kFrameSideRange.holds(param.width) && kFrameSideRange.holds(param.height);
  if (!sizeFits) {
    warnings.add("the picture size " + std::to_string(param.width) + " x " +
                 std::to_string(param.height) + " (" + GbkToUtf8(EntryOf("width").key) + ", " +
                 GbkToUtf8(EntryOf("height").key) + ") is outside 1 to " +
                 std::to_string(kMaxSide) +
                 " pixels a side: the channels get no frame buffer and MergeImage gives no "
                 "picture.");
  }
  // rfind(prefix, 0) is a starts-with test: only the brightness and contrast fields are
  // range-checked here.
  for (const CardSettingEntry& entry : kCardSettingEntries) {
    const std::string field = entry.fieldName;
    if (field.rfind("brightness", 0) != 0 && field.rfind("contrast", 0) != 0) continue;
    const int32_t value = FieldValue(entry, param);
    if (kAdjustmentRange.holds(value)) continue;
    // The low 8 bits are shown as a worked value. For example, 300 gives 44 and -1 gives 255.
    warnings.add(EntryName(entry) + " is " + std::to_string(value) +
                 ", outside 0 to 255: the card gets its low 8 bits, " +
                 std::to_string(value & 0xFF) + ".");
  }
  // The stitching layout only means something for cameras that can be opened.
  const int used = std::clamp<int32_t>(count, 0, kMaxChannels);
  // StitchSettingsNotice is asked only with at least one usable camera and a size in range, so the
  // seam check never works from a zero count or a side out of bounds.
  if (used >= 1 && sizeFits) {
    const std::string notice = StitchSettingsNotice(param, used, kMaxSide);
    // An empty notice means the seams keep every camera's columns inside the stitched picture.
    if (!notice.empty()) warnings.add(notice);
  }
}

// ---- CardConfig.xml -------------------------------------------------------

const char* RotateName(tagRotateType rotate) {
  // Each of the four enumerators gets its number and name; any other value falls through to the
  // text after the switch.
  switch (rotate) {
    case ROTATE_CW90:
      return "0 ROTATE_CW90: a quarter turn clockwise";
    case ROTATE_CCW90:
      return "1 ROTATE_CCW90: a quarter turn counter-clockwise";
    case ROTATE_180:
      return "2 ROTATE_180: a half turn";
    case ROTATE_NONE:
      return "3 ROTATE_NONE: not turned";
  }
  return "not turned";
}

void CheckCardConfig(const CardConfig& config, Warnings& warnings) {
  // A file with no Capture element parses fine but yields channelCount 0, so this is warned rather
  // than treated as an error.
  if (config.channelCount == 0) {
    warnings.add("no /Config/Capture element: generation 2 opens no channel and gives no picture.");
  }
  if (!IsKnownVideoFormat(config.videoFormat)) {
    warnings.add("VideoFormat is " + std::to_string(config.videoFormat) +
                 ", outside 0 to 6: the channels get no frame buffer and give no picture.");
  }
  // Channels are named from 1 here, so a maintainer must keep i + 1 when matching these warnings
  // to the listing.
  for (size_t i = 0; i < config.channelSettings.size(); ++i) {
    const ChannelSetting& channel = config.channelSettings[i];
    const std::string name = "channel " + std::to_string(i + 1);  // from 1, as in every message
    // Either side out of range triggers one warning that covers both.
    if (!kFrameSideRange.holds(channel.width) || !kFrameSideRange.holds(channel.height)) {
      warnings.add(name + ": ImageSize " + std::to_string(channel.width) + " x " +
                   std::to_string(channel.height) + " is outside 1 to " + std::to_string(kMaxSide) +
                   " pixels a side: the channel gets no frame buffer, and no picture is given "
                   "for it or the channels after it.");
    }
    // The four adjustments sit in one table so a single loop checks and words them alike. For
    // example, hue 256 is reported as 0.
    const std::pair<const char*, int32_t> adjustments[] = {{"brightness", channel.brightness},
                                                           {"contrast", channel.contrast},
                                                           {"hue", channel.hue},
                                                           {"saturation", channel.saturation}};
    for (const auto& [attribute, value] : adjustments) {
      if (kAdjustmentRange.holds(value)) continue;
      warnings.add(name + ": ImageParam " + attribute + " is " + std::to_string(value) +
                   ", outside 0 to 255: the card gets its low 8 bits, " +
                   std::to_string(value & 0xFF) + ".");
    }
  }
}

}  // namespace

// The order matters. Readability is checked first, then CParvel parses the file raw, then the
// library loader fills param while a MessageCollector catches its boxes. Any failure returns early
// with error set and no warnings counted.
ShowResult ShowCardSetting(const fs::path& file, std::ostream& out) {
  ShowResult result;
  const std::string path = fs::absolute(file).string();
  out << path << " (generation 1)\n";
  Warnings warnings(path);
  if (const std::string reason = UnreadableReason(file); !reason.empty()) {
    out << "  error: the file cannot be read: " << reason << '\n';
    result.error = true;
    return result;
  }

  // raw is consulted only in the listing loop, to mark keys the file lacks.
  CParvel raw(path.c_str());  // to tell which entries the file holds
  if (!raw.readProblem().empty()) {
    out << "  error: " << raw.readProblem() << '\n';
    result.error = true;
    return result;
  }
  // The collector is constructed just before LoadCardParamFile so only that loader's boxes are
  // caught. It is destroyed on return, restoring the default handler.
  MessageCollector messages;
  // Because param starts from the defaults, an entry the file lacks is listed with its default
  // value.
  CardParam param;  // what the capture object starts from before loading
  std::vector<std::string> problems;
  LoadCardParamFile(path, param, &problems);
  std::vector<CollectedMessage> failures = messages.take();
  // Any box shown during loading counts as an error, not a warning.
  if (!failures.empty()) {
    for (const CollectedMessage& failure : failures) out << "  error: " << failure.text << '\n';
    result.error = true;
    return result;
  }
  for (const std::string& problem : problems) warnings.add(problem);
  // The bytes are read a second time for text-level checks the loader does not make, such as UTF-8
  // encoding and unknown keys.
  const fileio::FileContents contents = fileio::ReadRegularFile(path);
  const CardSettingCheck check = CheckCardSettingText(contents.data);
  if (check.utf8) {
    warnings.add(
        "the file is saved as UTF-8, but the libraries read its names as GBK (code page 936) "
        "bytes, as Windows does, so none of its settings are used: the defaults below are. "
        "Convert it back to GBK with:\n  " +
        Utf8ToGbkCommand(path));
  }
  for (const std::string& unknown : check.unknown) warnings.add(unknown + ".");

  const char* section = nullptr;
  int sectionIndex = -1;
  for (const CardSettingEntry& entry : kCardSettingEntries) {
    // A section header is printed whenever an entry's section differs from the previous entry's,
    // and sectionIndex advances with it.
    if (section == nullptr || std::strcmp(section, entry.section) != 0) {
      section = entry.section;
      ++sectionIndex;
      out << "  [" << GbkToUtf8(entry.section) << "]  " << SectionMeaning(sectionIndex) << '\n';
    }
    const int32_t value = FieldValue(entry, param);
    out << "    " << Padded(entry.fieldName, 17) << GbkToUtf8(entry.key) << " = " << value;
    const std::string field = entry.fieldName;
    if (field == "videoFormat") out << "  (" << DescribeVideoFormat(value) << ')';
    if (field == "rotateDirection") out << "  (" << RotateDirectionMeaning(value) << ')';
    // A null from GetString means the key is absent, so the value shown came from param's default.
    if (raw.GetString(entry.section, entry.key) == nullptr)
      out << "  (not in the file: the default is used)";
    out << '\n';
  }

  // Range checks run after the listing so their warnings print below it, together with the
  // loader's.
  CheckCardParam(param, warnings);
  result.warnings = warnings.print(out);
  return result;
}

// Unlike ShowCardSetting, a file that is not well-formed XML is a warning, not an error.
// result.error is set only when the file cannot be opened at all.
ShowResult ShowCardConfig(const fs::path& file, std::ostream& out) {
  ShowResult result;
  const std::string path = fs::absolute(file).string();
  out << path << " (generation 2)\n";
  Warnings warnings(path);
  if (const std::string reason = UnreadableReason(file); !reason.empty()) {
    out << "  error: the file cannot be read: " << reason << '\n';
    result.error = true;
    return result;
  }

  // A reader and settings of the tool's own: the library's state is left alone.
  CNodaris reader;
  // On failure the reader's lastError becomes the only warning and nothing else is listed.
  if (!reader.OpenFile(path.c_str())) {
    warnings.add(reader.lastError() +
                 ". Generation 2 cannot use this file: its capture object opens no channel.");
    result.warnings = warnings.print(out);
    return result;
  }
  std::vector<std::string> notices;
  // The load starts from a fresh CardConfig, so absent values show as its defaults; the loader's
  // corrections come back as notices.
  const CardConfig config = LoadCardConfig(reader, CardConfig{}, notices);
  for (std::string& notice : notices) warnings.add(std::move(notice));
  // The bytes are read again for checks made on the text itself, apart from the loader's.
  const fileio::FileContents contents = fileio::ReadRegularFile(path);
  for (const std::string& finding : CheckCardConfigText(contents.data)) {
    warnings.add(finding + ".");
  }

  // The raw CardType text is quoted, so an empty or spaced value stays visible beside the loader's
  // crystalSelect.
  const std::string cardType = reader.getXmlString("/Config/CardParam/CardType");
  out << "  card type       \"" << cardType << "\"  (crystal selection " << config.crystalSelect
      << ")\n";
  out << "  video format    " << DescribeVideoFormat(config.videoFormat) << '\n';
  out << "  video source    " << config.videoSource << '\n';
  out << "  source index    " << config.sourceIndex << '\n';
  out << "  assembly type   " << config.assemblyType << "  (kept for the host; unused)\n";
  for (size_t i = 0; i < config.channelSettings.size(); ++i) {
    const ChannelSetting& c = config.channelSettings[i];
    out << "  channel " << i + 1 << " (card " << i + 1 << ")\n";
    out << "    size          " << c.width << " x " << c.height << '\n';
    out << "    adjustments   brightness " << c.brightness << ", contrast " << c.contrast
        << ", hue " << c.hue << ", saturation " << c.saturation << '\n';
    out << "    crop          left " << c.cropLeft << ", right " << c.cropRight << ", top "
        << c.cropTop << ", bottom " << c.cropBottom << '\n';
    out << "    rotation      " << RotateName(c.rotate) << '\n';
  }

  CheckCardConfig(config, warnings);
  result.warnings = warnings.print(out);
  return result;
}

int ShowSettings(const fs::path& directory, std::ostream& out, std::ostream& err) {
  std::error_code error;
  // The error_code overload is used so a missing path is reported by its type instead of throwing.
  const fs::file_status status = fs::status(directory, error);
  if (status.type() == fs::file_type::not_found) {
    err << "vessaro-settings: there is no folder " << directory.string() << '\n';
    return kExitError;
  }
  // When a file is given instead of a folder, its parent is suggested, or "." when it has none.
  // For example, "CardSetting.ini" yields show ".".
  if (fs::is_regular_file(status)) {
    err << "vessaro-settings: " << directory.string()
        << " is a file; give the folder that holds the settings files: vessaro-settings show "
        << (directory.has_parent_path() ? directory.parent_path().string() : std::string("."))
        << '\n';
    return kExitError;
  }
  // This covers everything else that is not a directory, plus a status error.
  if (error || !fs::is_directory(status)) {
    err << "vessaro-settings: " << directory.string() << " is not a folder that can be read"
        << (error ? ": " + error.message() : std::string()) << '\n';
    return kExitError;
  }

  const fs::path ini = directory / kCardSettingFileName;
  const fs::path xml = directory / kCardConfigFileName;
  // symlink_status makes a dangling link or a non-regular entry count as present, so the listing
  // reports why it cannot be read instead of calling the file missing.
  const bool haveIni = fs::symlink_status(ini, error).type() != fs::file_type::not_found;
  const bool haveXml = fs::symlink_status(xml, error).type() != fs::file_type::not_found;
  if (!haveIni && !haveXml) {
    err << "vessaro-settings: neither " << kCardSettingFileName << " nor " << kCardConfigFileName
        << " is in " << directory.string() << " (vessaro-settings init " << directory.string()
        << " creates them)\n";
    return kExitError;
  }

  ShowResult total;
  // Warnings from both listings are summed; one error from either sets the total's error.
  auto add = [&total](const ShowResult& result) {
    total.warnings += result.warnings;
    total.error = total.error || result.error;
  };
  // Both files are listed even when the first one hits an error, so the user sees every problem in
  // one run.
  if (haveIni) {
    add(ShowCardSetting(ini, out));
  } else {
    out << kCardSettingFileName << ": not in " << directory.string()
        << " (generation 1 creates it with the defaults when it first starts there)\n";
  }
  out << '\n';
  if (haveXml) {
    add(ShowCardConfig(xml, out));
  } else {
    out << kCardConfigFileName << ": not in " << directory.string()
        << " (generation 2 needs it: without it its capture object opens no channel)\n";
  }

  out << '\n';
  // An error outranks warnings: the exit is kExitError even when warnings were printed too.
  if (total.error) {
    err << "vessaro-settings: a settings file in " << directory.string() << " cannot be read\n";
    return kExitError;
  }
  if (total.warnings > 0) {
    out << total.warnings << (total.warnings == 1 ? " warning.\n" : " warnings.\n");
    return kExitWarnings;
  }
  out << "No warnings.\n";
  return kExitFine;
}

}  // namespace vessaro::tools
