// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardSettingCheck.h"

#include <algorithm>

#include "CardSettingEntries.h"
#include "GbkText.h"
#include "IniText.h"
#include "NearestName.h"
#include "Utf8.h"

namespace vessaro {
namespace {

// A file of plain ASCII is valid UTF-8 and valid GBK alike, so only bytes at 0x80 or above can
// show that a file was saved as UTF-8.
bool HasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trimming '\r' as well as spaces means CRLF line endings leave no carriage return at the end of a
// name or value.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

/// The known names as UTF-8: the sections, and every key with its section.
struct KnownNames {
  std::vector<std::string> sections;
  std::vector<std::string> keys;
  std::vector<std::string> keySections;  ///< the section of keys[i]
};

// Built once, on the first call. Sections keep the order of the entries, each listed once. keys
// and keySections gain one element per entry together, so keys[i] and keySections[i] always
// describe the same entry.
const KnownNames& Known() {
  static const KnownNames known = [] {
    KnownNames names;
    for (const CardSettingEntry& entry : kCardSettingEntries) {
      const std::string section = GbkToUtf8(entry.section);
      if (std::find(names.sections.begin(), names.sections.end(), section) ==
          names.sections.end()) {
        names.sections.push_back(section);
      }
      names.keys.push_back(GbkToUtf8(entry.key));
      names.keySections.push_back(section);
    }
    return names;
  }();
  return known;
}

/// Whether any section or key name of the library appears in `text` as GBK.
bool HoldsGbkName(std::string_view text) {
  // Looks for the raw GBK bytes of each name. A hit means the library would read that name. The
  // file is then not called UTF-8, even when its other high bytes happen to form valid UTF-8.
  for (const CardSettingEntry& entry : kCardSettingEntries) {
    if (text.find(entry.key) != std::string_view::npos) return true;
    if (text.find(entry.section) != std::string_view::npos) return true;
  }
  return false;
}

std::string DidYouMean(std::string_view name, const std::vector<std::string>& known,
                       const char* open, const char* close) {
  // An empty result from NearestName means no known name is near, and then no hint is added.
  // Otherwise, with "[" and "]", the hint reads "; did you mean [" + nearest + "]?".
  const std::string nearest = NearestName(name, known);
  return nearest.empty() ? std::string() : "; did you mean " + (open + nearest + close) + "?";
}

}  // namespace

CardSettingCheck CheckCardSettingText(std::string_view text) {
  CardSettingCheck check;
  const std::string_view mark = parvel::kUtf8Signature;
  const bool signature = text.substr(0, mark.size()) == mark;
  // Once the mark is removed, a first line such as "[section]" starts with '[' and is parsed like
  // any other line.
  if (signature) text.remove_prefix(mark.size());  // the INI parser skips it too
  check.utf8 = (signature || (HasNonAscii(text) && IsUtf8(text))) && !HoldsGbkName(text);
  // Names shown as the library would read them: GBK, or UTF-8 when the file is.
  auto shown = [&check](std::string_view name) {
    return check.utf8 ? std::string(name) : GbkToUtf8(name);
  };

  const KnownNames& known = Known();
  std::string section;     // the section the lines now belong to, as shown
  bool inSection = false;  // a section header was seen
  bool knownSection = false;
  int lineNumber = 0;
  size_t start = 0;
  // The test is <= so that a last line without '\n' is still checked. Text ending in '\n' yields
  // one more empty line, which is skipped. Empty text yields a single empty line and no findings.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trimmed(text.substr(start, end - start));
    ++lineNumber;
    start = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";

    if (line.front() == '[') {
      const size_t close = line.find(']');
      // section and inSection are left as they were, so the keys that follow are judged against
      // the previous header, as the message says.
      if (close == std::string_view::npos) {
        check.unknown.push_back(where + "\"" + shown(line) +
                                "\" is not a section header (it lacks the closing \"]\"), so "
                                "it is ignored" +
                                (inSection
                                     ? " and the keys after it count as keys of [" + section + "]"
                                     : std::string()));
        continue;
      }
      // Only the text between '[' and the first ']' counts; anything after the ']' is dropped.
      section = shown(Trimmed(line.substr(1, close - 1)));
      inSection = true;
      knownSection =
          std::find(known.sections.begin(), known.sections.end(), section) != known.sections.end();
      // In a UTF-8 file every name fails to match, so the single encoding warning stands in for a
      // finding on each section.
      if (!knownSection && !check.utf8) {
        check.unknown.push_back(where + "section [" + section +
                                "] is not one the library reads, so none of its keys are used" +
                                DidYouMean(section, known.sections, "[", "]"));
      }
      continue;
    }

    const size_t equals = line.find('=');
    // A line such as "=5" or " = 5" has no key name and is reported as a stray line, not as a key.
    if (equals == std::string_view::npos || Trimmed(line.substr(0, equals)).empty()) {
      check.unknown.push_back(where + "\"" + shown(line) +
                              "\" is neither a [section], a key=value entry nor a comment, "
                              "so it is ignored");
      continue;
    }
    const std::string key = shown(Trimmed(line.substr(0, equals)));
    if (!inSection) {
      check.unknown.push_back(where + "key " + key +
                              " comes before any [section], so it is not used");
      continue;
    }
    if (!knownSection) continue;  // the section was named already
    const auto found = std::find(known.keys.begin(), known.keys.end(), key);
    if (found != known.keys.end()) {
      // found - known.keys.begin() is the index of the matching name in keys, which also indexes
      // its section in keySections.
      const std::string& home = known.keySections[found - known.keys.begin()];
      if (home != section) {
        check.unknown.push_back(where + "key " + key + " belongs in [" + home + "], not [" +
                                section + "], so it is not used");
      }
      continue;
    }
    if (check.utf8) continue;  // every name is unknown then; the encoding is the fault
    std::vector<std::string> sectionKeys;
    for (size_t i = 0; i < known.keys.size(); ++i) {
      if (known.keySections[i] == section) sectionKeys.push_back(known.keys[i]);
    }
    // Names from the same section are tried first. All keys are tried only when none of them is
    // near, so a typo is matched within its own section when it can be.
    std::string hint = DidYouMean(key, sectionKeys, "", "");
    if (hint.empty()) hint = DidYouMean(key, known.keys, "", "");
    check.unknown.push_back(where + "key " + key + " in [" + section +
                            "] is not one the library reads, so it is not used" + hint);
  }
  return check;
}

std::string Utf8ToGbkCommand(const std::string& path) {
  // mv runs only when iconv succeeds, so a failed conversion leaves the original file in place.
  return "iconv -f UTF-8 -t GBK '" + path + "' > '" + path + ".gbk' && mv '" + path + ".gbk' '" +
         path + "'";
}

std::string DescribeCardSettingCheck(const std::string& path, const CardSettingCheck& check,
                                     size_t maxUnknown) {
  std::string text;
  if (check.utf8) {
    text = path +
           " is saved as UTF-8, but its names are read as GBK (code page 936) bytes, as "
           "Windows reads them, so none of its settings are used: the defaults are. Convert it "
           "back to GBK (without a UTF-8 byte order mark) with: " +
           Utf8ToGbkCommand(path);
  }
  if (!check.unknown.empty()) {
    // The encoding warning comes first. The list of names follows it on a new line.
    if (!text.empty()) text += '\n';
    text += path + " holds names the library does not know; their values are not used:";
    // For example, with maxUnknown 8 and 11 findings, 8 are listed, followed by "... and 3 more".
    const size_t shown = std::min(maxUnknown, check.unknown.size());
    for (size_t i = 0; i < shown; ++i) text += "\n" + check.unknown[i] + ".";
    if (shown < check.unknown.size()) {
      text += "\n... and " + std::to_string(check.unknown.size() - shown) +
              " more (vessaro-settings show lists them all).";
    }
  }
  // Empty exactly when check.empty() holds, so callers add a warning only when there is something
  // to tell.
  return text;
}

}  // namespace vessaro
