// SPDX-License-Identifier: LGPL-2.1-or-later
// The UTF-8 rule tells whole characters from stray bytes, and the nearest
// name counts edits by characters, so a slip in a Chinese key or a swapped
// pair of letters is one edit while a stray byte never matches a character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NearestName.h"
#include "Utf8.h"

namespace vessaro {
namespace {

TEST(Utf8, LeadBytesAnnounceTheirLengthAndStrayBytesNone) {
  const struct {
    unsigned char byte;
    size_t length;
  } kCases[] = {{0x00, 1}, {'A', 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC2, 2}, {0xDF, 2},
                {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 0}, {0xFF, 0}};
  for (const auto& c : kCases) EXPECT_EQ(Utf8Length(c.byte), c.length) << int(c.byte);
}

TEST(Utf8, WholeTextsAreUtf8AndCutsNeverSplitACharacter) {
  const struct {
    std::string text;
    bool utf8;
  } kCases[] = {
      {"", true},
      {"videoFormat", true},
      {"视频格式", true},
      {"\xCA\xD3\xC6\xB5", false},  // 视频 in GBK
      {"\xE8\xA7", false},          // a character cut short at the end
      {"\xE8" "A" "\x86", false},   // a lead byte whose next byte starts anew
      {"\x80", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;

  const std::string chinese = "视频格式";  // three bytes a character
  for (size_t max = 0; max <= chinese.size() + 1; ++max) {
    const std::string_view cut = Utf8Prefix(chinese, max);
    EXPECT_EQ(cut.size(), std::min(max, chinese.size()) / 3 * 3) << max;
  }
  EXPECT_EQ(Utf8Prefix("abc", 2), "ab");
}

TEST(NearestName, NamesASlipAndNothingFurther) {
  const std::vector<std::string> known = {"width", "height", "rotate", "视频格式", "视频制式",
                                          "ab"};
  const struct {
    std::string given;
    std::string nearest;
  } kCases[] = {
      {"widht", "width"},          // two neighbours swapped: one edit
      {"heigth", "height"},
      {"rotation", "rotate"},      // two edits in eight characters
      {"视频各式", "视频格式"},    // one character of three bytes: one edit
      {"视", ""},                  // three of four characters missing: too far
      {"width", ""},               // the name itself is no slip
      {"xy", ""},                  // short names allow one edit only
      {"ac", "ab"},
      {"\xCA\xD3\xC6\xB5\xB8\xF1\xCA\xBD", ""},  // 视频格式 in GBK: stray bytes, no character
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(NearestName(c.given, known), c.nearest) << c.given;
  EXPECT_EQ(NearestName("视频x式", known), "视频格式") << "ties go to the earlier name";
}

}  // namespace
}  // namespace vessaro
