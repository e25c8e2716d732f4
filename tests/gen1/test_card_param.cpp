// SPDX-License-Identifier: LGPL-2.1-or-later
// CardParam and its settings file CardSetting.ini: defaults, copying, the
// seventeen GBK entries, files written on Windows and entries that hold no
// number.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vessaro/CGVideo.h>
#include <vessaro/MessageHandler.h>
#include <vessaro/Vessaro.h>

#include "CardSettingEntries.h"
#include "CardSettingFile.h"
#include "GbkText.h"
#include "HostPath.h"
#include "MessageBox.h"
#include "MessageRecorder.h"
#include "Parvel.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// The macro gives the folder that holds the fixture files the written and read settings are
// compared against.
const fs::path kFixtures = VESSARO_CARD_PARAM_FIXTURES;

using vessaro::testing::ReadFile;
using vessaro::testing::WriteFile;

// The nineteen fields in the record's order, written out here rather than
// taken from the library, so that a mix-up there shows.
using Field = int32_t& (*)(CardParam&);
// Each captureless lambda turns into a function pointer that gives a reference to one field. The
// same table therefore serves reading a field by its index 0..18 (valuesOf) and writing one
// (recordWith).
const Field kFields[19] = {
    [](CardParam& p) -> int32_t& { return p.cameraCount; },
    [](CardParam& p) -> int32_t& { return p.crystalSelect; },
    [](CardParam& p) -> int32_t& { return p.mergeWidth[0]; },
    [](CardParam& p) -> int32_t& { return p.mergeWidth[1]; },
    [](CardParam& p) -> int32_t& { return p.mergeWidth[2]; },
    [](CardParam& p) -> int32_t& { return p.mergeWidth[3]; },
    [](CardParam& p) -> int32_t& { return p.mergeWidth[4]; },
    [](CardParam& p) -> int32_t& { return p.width; },
    [](CardParam& p) -> int32_t& { return p.height; },
    [](CardParam& p) -> int32_t& { return p.videoFormat; },
    [](CardParam& p) -> int32_t& { return p.brightness[0]; },
    [](CardParam& p) -> int32_t& { return p.brightness[1]; },
    [](CardParam& p) -> int32_t& { return p.brightness[2]; },
    [](CardParam& p) -> int32_t& { return p.brightness[3]; },
    [](CardParam& p) -> int32_t& { return p.contrast[0]; },
    [](CardParam& p) -> int32_t& { return p.contrast[1]; },
    [](CardParam& p) -> int32_t& { return p.contrast[2]; },
    [](CardParam& p) -> int32_t& { return p.contrast[3]; },
    [](CardParam& p) -> int32_t& { return p.rotateDirection; },
};
// These are the kFields indices of mergeWidth[0] and mergeWidth[4], the two seams that have no
// entry in the file.
constexpr int kMergeWidth0 = 2;
constexpr int kMergeWidth4 = 6;
// The defaults in kFields order: 2 cameras, crystal 1, five zero seams, 400 by 300, format 5,
// eight 128s for brightness and contrast, and rotation 0.
const int32_t kDefaults[19] = {2,   1,   0,   0,   0,   0,   0,   400, 300, 5,
                               128, 128, 128, 128, 128, 128, 128, 128, 0};

// The record is taken by value because the accessors in kFields need a non-const CardParam.
std::vector<int32_t> valuesOf(CardParam p) {
  std::vector<int32_t> values;
  for (Field f : kFields) values.push_back(f(p));
  return values;
}

// Field i gets first + i, so every field holds a different value and a field stored or read in the
// wrong place shows. For example, recordWith(101) gives cameraCount 101, width 108 and
// rotateDirection 119.
CardParam recordWith(int32_t first) {
  CardParam p;
  for (int i = 0; i < 19; ++i) kFields[i](p) = first + i;
  return p;
}

// The file's entries in their order, in Unicode, with the field each fills.
struct ExpectedEntry {
  const char* section;
  const char* key;
  int field;  // index into kFields
};
// The seventeen entries are the nineteen fields less mergeWidth[0] and [4]. The field numbers show
// that the file's order is not the record's: crystalSelect follows videoFormat, and brightness and
// contrast alternate camera by camera.
const ExpectedEntry kExpectedEntries[17] = {
    {"采集卡设置", "连接摄像头数量", 0},
    {"采集卡设置", "采集图像尺寸_宽度", 7},
    {"采集卡设置", "采集图像尺寸_高度", 8},
    {"采集卡设置", "视频格式", 9},
    {"采集卡设置", "晶振频率", 1},
    {"图像拼合设置", "拼合宽度，1-2", 3},
    {"图像拼合设置", "拼合宽度，2-3", 4},
    {"图像拼合设置", "拼合宽度，3-4", 5},
    {"图像拼合设置", "旋转方向", 18},
    {"采集画面调整参数", "1号摄像头亮度", 10},
    {"采集画面调整参数", "1号摄像头对比度", 14},
    {"采集画面调整参数", "2号摄像头亮度", 11},
    {"采集画面调整参数", "2号摄像头对比度", 15},
    {"采集画面调整参数", "3号摄像头亮度", 12},
    {"采集画面调整参数", "3号摄像头对比度", 16},
    {"采集画面调整参数", "4号摄像头亮度", 13},
    {"采集画面调整参数", "4号摄像头对比度", 17},
};

// remove_all is used before and after each test because tests put a folder, a FIFO or a link in
// the settings file's place.
class CardParamFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = vessaro::CardSettingFilePath();
    fs::remove_all(settings_);
    // A read of the missing file: the library forgets what earlier tests'
    // unreadable files made it tell, as it does after any good read.
    CardParam ignored;
    GetCardParam(ignored);
    // The recorder is cleared after that read, so each test counts only the boxes its own calls
    // show.
    recorder_.clear();
  }
  void TearDown() override { fs::remove_all(settings_); }
  /// The boxes shown, each as "caption: text".
  std::vector<std::string> messages() const {
    // Caption and text are joined so that a single find can check both.
    std::vector<std::string> texts;
    for (const vessaro::testing::Message& m : recorder_.messages())
      texts.push_back(m.caption + ": " + m.text);
    return texts;
  }

  vessaro::testing::MessageRecorder recorder_;

  fs::path settings_;
};

// The layout is fixed at compile time: nineteen int32 fields with no padding, each at 4 times its
// kFields index (rotateDirection at byte 72). A default-built record must then equal kDefaults.
TEST(CardParamTest, RecordIsNineteenInt32FieldsInOrderWithTheirDefaults) {
  static_assert(sizeof(CardParam) == 19 * sizeof(int32_t));
  static_assert(offsetof(CardParam, crystalSelect) == 1 * 4);
  static_assert(offsetof(CardParam, mergeWidth) == 2 * 4);
  static_assert(offsetof(CardParam, width) == 7 * 4);
  static_assert(offsetof(CardParam, height) == 8 * 4);
  static_assert(offsetof(CardParam, videoFormat) == 9 * 4);
  static_assert(offsetof(CardParam, brightness) == 10 * 4);
  static_assert(offsetof(CardParam, contrast) == 14 * 4);
  static_assert(offsetof(CardParam, rotateDirection) == 18 * 4);
  EXPECT_EQ(valuesOf(CardParam()),
            std::vector<int32_t>(std::begin(kDefaults), std::end(kDefaults)));
}

// All nineteen distinct values must be copied. mergeWidth[4], the last element of the array, must
// hold 1001 + 6 = 1007.
TEST(CardParamTest, CopyConstructionAndAssignmentCopyAllNineteenFields) {
  const CardParam source = recordWith(1001);
  CardParam constructed(source);
  CardParam assigned;
  assigned = source;
  EXPECT_EQ(valuesOf(constructed), valuesOf(source));
  EXPECT_EQ(valuesOf(assigned), valuesOf(source));
  EXPECT_EQ(assigned.mergeWidth[4], 1001 + kMergeWidth4);
}

// The library's entry table must have the same count as kExpectedEntries and match each section
// and key after conversion from GBK. Each entry's accessor must give the address of the same field
// of one record p, which checks the mapping without relying on any values.
TEST(CardParamTest, EntriesAreTheGbkNamesOfTheFileInOrder) {
  ASSERT_EQ(vessaro::kCardSettingEntries.size(), std::size(kExpectedEntries));
  CardParam p;
  for (size_t i = 0; i < std::size(kExpectedEntries); ++i) {
    const vessaro::CardSettingEntry& entry = vessaro::kCardSettingEntries[i];
    SCOPED_TRACE(kExpectedEntries[i].key);
    EXPECT_EQ(vessaro::GbkToUtf8(entry.section), kExpectedEntries[i].section);
    EXPECT_EQ(vessaro::GbkToUtf8(entry.key), kExpectedEntries[i].key);
    EXPECT_EQ(&entry.field(p), &kFields[kExpectedEntries[i].field](p));
  }
  // The seam keys hold the full-width comma, not an ASCII one.
  EXPECT_NE(std::strstr(vessaro::kCardSettingEntries[5].key,
                        "\xA3\xAC"
                        "1-2"),
            nullptr);
}

// The path must be CardSetting.ini in the host executable's folder. A default record must be
// written byte for byte as the fixture, with LF line ends only and no box shown.
TEST_F(CardParamFileTest, DefaultFileIsByteForByteTheFixture) {
  EXPECT_EQ(settings_, fs::path(vessaro::win32::HostExecutableDirectory()) / "CardSetting.ini");
  ASSERT_EQ(SetCardParam(CardParam()), 1);
  const std::string written = ReadFile(settings_);
  EXPECT_EQ(written, ReadFile(kFixtures / "CardSetting.default.ini"));
  EXPECT_EQ(written.find('\r'), std::string::npos);
  EXPECT_TRUE(messages().empty());
}

// Each stored record is read into one prefilled with recordWith(7000). Every field that has an
// entry is overwritten, while the two seams without one keep 7002 and 7006.
TEST_F(CardParamFileTest, ReadingGivesBackWhatWasStoredAndLeavesSeamsZeroAndFourAlone) {
  const CardParam written[] = {CardParam(), recordWith(101)};
  for (const CardParam& stored : written) {
    // cameraCount tells the two rounds apart in a failure: 2 for the default, 101 for
    // recordWith(101).
    SCOPED_TRACE(stored.cameraCount);
    ASSERT_EQ(SetCardParam(stored), 1);
    CardParam read = recordWith(7000);
    ASSERT_EQ(GetCardParam(read), 1);
    std::vector<int32_t> expected = valuesOf(stored);
    expected[kMergeWidth0] = 7000 + kMergeWidth0;  // no entry in the file
    expected[kMergeWidth4] = 7000 + kMergeWidth4;
    EXPECT_EQ(valuesOf(read), expected);
  }
  EXPECT_TRUE(messages().empty());
}

// Each value must be written as plain decimal text and read back unchanged, negatives and both int
// limits included. The search for "=text\n" shows that the value fills the whole entry.
TEST_F(CardParamFileTest, ValuesAreStoredAndReadAsTheRecordHoldsThem) {
  // Nothing is limited on the way: the card takes the low 8 bits of a
  // brightness of 300 later, the file keeps 300.
  struct Case {
    int field;
    int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {10, 300, "300"},
      {18, 2, "2"},
      {4, -16, "-16"},
      {0, 9, "9"},
      {7, INT_MAX, "2147483647"},
      {8, INT_MIN, "-2147483648"},
      {17, -1, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CardParam stored;
    // Only one field differs from the defaults in each round. The read starts from recordWith(50),
    // so a matching value can only have come from the file.
    kFields[c.field](stored) = c.value;
    ASSERT_EQ(SetCardParam(stored), 1);
    CardParam read = recordWith(50);
    ASSERT_EQ(GetCardParam(read), 1);
    EXPECT_EQ(kFields[c.field](read), c.value);
    EXPECT_NE(ReadFile(settings_).find(std::string("=") + c.text + "\n"), std::string::npos);
  }
}

// A file in the Windows form, with CR LF ends, comments and entries the library does not use, must
// read as the fixture says. Rewriting it must keep CR LF on every line, keep the opening comment
// first and keep the other lines. A second read must give back the same record.
TEST_F(CardParamFileTest, WindowsFileReadsAndKeepsItsFormCommentsAndOtherEntries) {
  fs::copy_file(kFixtures / "CardSetting.windows.ini", settings_);
  CardParam read;
  // The seams without an entry are prefilled with 55 and 66, and `expected` shows that they keep
  // those values.
  read.mergeWidth[0] = 55;
  read.mergeWidth[4] = 66;
  ASSERT_EQ(GetCardParam(read), 1);
  const std::vector<int32_t> expected = {4,   0,  55,  8, 16, 24,  66,  720, 576, 3,
                                         300, -5, 128, 0, 90, 100, 128, 255, 2};
  EXPECT_EQ(valuesOf(read), expected);

  read.width = 640;
  ASSERT_EQ(SetCardParam(read), 1);
  const std::string text = ReadFile(settings_);
  // Every LF in the rewritten text must have a CR just before it.
  for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
    ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "line end at byte " << i << " is not CR LF";
  }
  const std::string gbk = ReadFile(kFixtures / "CardSetting.windows.ini");
  // The fixture's first line is taken in raw GBK bytes. The rfind at position 0 below then checks
  // that the rewritten file starts with exactly those bytes.
  const std::string comment = gbk.substr(0, gbk.find("\r\n"));  // "; 采集卡参数，..."
  EXPECT_EQ(vessaro::GbkToUtf8(comment), "; 采集卡参数，由现场人员修改");
  EXPECT_EQ(text.rfind(comment + "\r\n", 0), 0u) << "the opening comment stays first";
  for (const char* kept : {"; 4号摄像头未接", "备注=现场调试用", "[其他]", "版本=1.6"}) {
    // The rewritten text is converted to UTF-8 so the UTF-8 literals can be found in it.
    EXPECT_NE(vessaro::GbkToUtf8(text).find(kept), std::string::npos) << kept;
  }
  CardParam again;
  again.mergeWidth[0] = 55;
  again.mergeWidth[4] = 66;
  ASSERT_EQ(GetCardParam(again), 1);
  EXPECT_EQ(valuesOf(again), valuesOf(read));
  EXPECT_TRUE(messages().empty());
}

// An entry whose value is not a whole number leaves its field as it was, and " 3 " with blanks
// around it still reads as 3. GetCardParam does this silently. LoadCardParam also lists one
// problem for each such entry, in file order, naming the file, section, key, raw value and the
// value kept.
TEST_F(CardParamFileTest, EntriesWithoutANumberKeepTheFieldAndAreDescribedInUtf8) {
  WriteFile(
      settings_,
      "[\xB2\xC9\xBC\xAF\xBF\xA8\xC9\xE8\xD6\xC3]\n"                    // 采集卡设置
      "\xC1\xAC\xBD\xD3\xC9\xE3\xCF\xF1\xCD\xB7\xCA\xFD\xC1\xBF=abc\n"  // 连接摄像头数量
      "\xB2\xC9\xBC\xAF\xCD\xBC\xCF\xF1\xB3\xDF\xB4\xE7\x5F\xBF\xED\xB6\xC8=12abc\n"
      "\xB2\xC9\xBC\xAF\xCD\xBC\xCF\xF1\xB3\xDF\xB4\xE7\x5F\xB8\xDF\xB6\xC8=99999999999\n"
      "\xCA\xD3\xC6\xB5\xB8\xF1\xCA\xBD=0x10\n"                               // 视频格式
      "\xBE\xA7\xD5\xF1\xC6\xB5\xC2\xCA= 3 \n"                                // 晶振频率
      "[\xB2\xC9\xBC\xAF\xBB\xAD\xC3\xE6\xB5\xF7\xD5\xFB\xB2\xCE\xCA\xFD]\n"  // 采集画面调整参数
      "\x31\xBA\xC5\xC9\xE3\xCF\xF1\xCD\xB7\xC1\xC1\xB6\xC8=\xFF\xB5\xC6\n");  // 1号摄像头亮度
  CardParam plain;
  ASSERT_EQ(GetCardParam(plain), 1);
  EXPECT_EQ(plain.cameraCount, 2);
  EXPECT_EQ(plain.width, 400);
  EXPECT_EQ(plain.height, 300);
  EXPECT_EQ(plain.videoFormat, VIDEO_FORMAT_ALL8);
  EXPECT_EQ(plain.crystalSelect, 3);
  EXPECT_EQ(plain.brightness[0], 128);
  EXPECT_TRUE(messages().empty()) << "GetCardParam tests nothing and shows nothing";

  CardParam loaded;
  loaded.width = 640;
  std::vector<std::string> problems;
  ASSERT_EQ(vessaro::LoadCardParam(loaded, &problems), 1);
  EXPECT_EQ(loaded.width, 640);
  const std::string path = settings_.string();
  // "keeping 640" for the width shows that the message names the value the record held, not the
  // default.
  const std::vector<std::string> expected = {
      path + ": [采集卡设置] 连接摄像头数量 = \"abc\" is not a whole number; keeping 2",
      path + ": [采集卡设置] 采集图像尺寸_宽度 = \"12abc\" is not a whole number; keeping 640",
      path +
          ": [采集卡设置] 采集图像尺寸_高度 = \"99999999999\" is not a whole number; keeping 300",
      path + ": [采集卡设置] 视频格式 = \"0x10\" is not a whole number; keeping 5",
      path + ": [采集画面调整参数] 1号摄像头亮度 = \"\\xFF灯\" is not a whole number; keeping 128",
  };
  EXPECT_EQ(problems, expected);
  EXPECT_TRUE(messages().empty()) << "the caller decides how to tell";
}

// In a UTF-8 file the names match none of the GBK names, so no entry is read and the record keeps
// its defaults. LoadCardParam gives a single problem that names the file and the iconv command to
// convert it back.
TEST_F(CardParamFileTest, AFileSavedAsUtf8IsNotReadAndTheLoadSaysHowToConvertIt) {
  // The default file after `iconv -f GBK -t UTF-8`, with a value changed.
  WriteFile(settings_, "[采集卡设置]\n连接摄像头数量=4\n视频格式=1\n");
  CardParam loaded;
  std::vector<std::string> problems;
  ASSERT_EQ(vessaro::LoadCardParam(loaded, &problems), 1);
  EXPECT_EQ(loaded.cameraCount, 2) << "read as the Windows library reads it: names as GBK";
  EXPECT_EQ(loaded.videoFormat, VIDEO_FORMAT_ALL8);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(settings_.string() + " is saved as UTF-8"), std::string::npos)
      << problems[0];
  EXPECT_NE(problems[0].find("iconv -f UTF-8 -t GBK"), std::string::npos) << problems[0];

  CardParam plain;
  ASSERT_EQ(GetCardParam(plain), 1);
  EXPECT_TRUE(messages().empty()) << "GetCardParam shows nothing";
}

// A misspelt key, and a header without "]" that leaves the next key in the section before it, are
// gathered into one problem listing each finding by line. The known entry still sets crystalSelect
// to 3, while the misspelt and misplaced keys leave their fields at the defaults.
TEST_F(CardParamFileTest, UnknownNamesAreOneProblemAndKnownEntriesReadAsBefore) {
  WriteFile(settings_,
            "[\xB2\xC9\xBC\xAF\xBF\xA8\xC9\xE8\xD6\xC3]\n"         // 采集卡设置
            "\xCA\xD3\xC6\xB5\xB8\xF7\xCA\xBD=1\n"                 // 视频各式 (misspelt)
            "\xBE\xA7\xD5\xF1\xC6\xB5\xC2\xCA=3\n"                 // 晶振频率
            "[\xCD\xBC\xCF\xF1\xC6\xB4\xBA\xCF\xC9\xE8\xD6\xC3\n"  // [图像拼合设置 (no ])
            "\xD0\xFD\xD7\xAA\xB7\xBD\xCF\xF2=1\n");               // 旋转方向
  CardParam loaded;
  std::vector<std::string> problems;
  ASSERT_EQ(vessaro::LoadCardParam(loaded, &problems), 1);
  EXPECT_EQ(loaded.crystalSelect, 3);
  EXPECT_EQ(loaded.videoFormat, VIDEO_FORMAT_ALL8);
  EXPECT_EQ(loaded.rotateDirection, 0);
  ASSERT_EQ(problems.size(), 1u);
  for (const char* part : {"line 2: key 视频各式", "did you mean 视频格式?",
                           "line 4:", "line 5: key 旋转方向 belongs in [图像拼合设置]"}) {
    EXPECT_NE(problems[0].find(part), std::string::npos) << part << "\n" << problems[0];
  }
  EXPECT_TRUE(messages().empty()) << "the caller decides how to tell";
}

// With no file, LoadCardParam gives 1, changes no field, reports no problem and does not create
// the file.
TEST_F(CardParamFileTest, MissingFileLeavesTheRecordAndIsNotCreatedByReading) {
  CardParam read = recordWith(300);
  std::vector<std::string> problems;
  ASSERT_EQ(vessaro::LoadCardParam(read, &problems), 1);
  EXPECT_EQ(valuesOf(read), valuesOf(recordWith(300)));
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(fs::exists(settings_));
  EXPECT_TRUE(messages().empty());
}

// A folder stands in the file's place. Writing gives 0 and one box under the settings caption
// naming the path and the kind. Reading gives 0, leaves the record alone, and is told once however
// it is asked. After a good read, the same breakage is told again.
TEST_F(CardParamFileTest, FileThatCannotBeReadIsToldOncePerRunAndNeverWritten) {
  // A folder in the file's place: unreadable and never replaced.
  fs::create_directory(settings_);
  EXPECT_EQ(SetCardParam(CardParam()), 0) << "nothing was stored";
  ASSERT_EQ(messages().size(), 1u);
  // messages() starts each string with the caption, so a match at position 0 means the caption is
  // kCaptionSettings.
  EXPECT_EQ(messages()[0].rfind(vessaro::boundary::kCaptionSettings, 0), 0u) << messages()[0];
  EXPECT_NE(messages()[0].find("Cannot write the settings file " + settings_.string()),
            std::string::npos)
      << messages()[0];
  EXPECT_NE(messages()[0].find("it is a folder, not a regular file"), std::string::npos)
      << messages()[0];
  // Cleared so the read's box is counted on its own.
  recorder_.clear();

  // Reading it: told once per run, however often the host asks.
  CardParam read = recordWith(10);
  EXPECT_EQ(GetCardParam(read), 0);
  EXPECT_EQ(valuesOf(read), valuesOf(recordWith(10)));
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("Cannot read the settings file " + settings_.string() +
                               ": it is a folder, not a regular file"),
            std::string::npos)
      << messages()[0];
  EXPECT_EQ(GetCardParam(read), 0);
  std::vector<std::string> problems;
  EXPECT_EQ(vessaro::LoadCardParam(read, &problems), 0);
  // The unreadable file is not reported through `problems`.
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(messages().size(), 1u) << "the same file with the same problem is told once";
  EXPECT_TRUE(fs::is_directory(settings_));

  // Read in between: the next time it breaks, it is told again.
  fs::remove(settings_);
  // A good write and read in between make the library forget the earlier problem, so the folder
  // put back afterwards gives a second box.
  ASSERT_EQ(SetCardParam(CardParam()), 1);
  EXPECT_EQ(GetCardParam(read), 1);
  fs::remove(settings_);
  fs::create_directory(settings_);
  EXPECT_EQ(GetCardParam(read), 0);
  EXPECT_EQ(messages().size(), 2u);
}

// Four threads of 25 reads each make 100 calls that all give 0, yet only one box is shown in
// total, so telling once still holds when calls run at the same time.
TEST_F(CardParamFileTest, ThreadsReadingAnUnreadableFileHearOfItOnce) {
  fs::create_directory(settings_);
  std::vector<std::thread> readers;
  std::atomic<int> zeros{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&zeros] {
      for (int i = 0; i < 25; ++i) {
        CardParam read;
        if (GetCardParam(read) == 0) ++zeros;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(zeros.load(), 100);
  EXPECT_EQ(messages().size(), 1u);
}

// Both read and write must be refused at once, each with a box naming the path and the FIFO kind.
// The record stays untouched, and the FIFO is still a FIFO afterwards rather than being replaced
// by a regular file.
TEST_F(CardParamFileTest, FifoInTheFilesPlaceIsRefusedAtOnceAndLeftAlone) {
  // Opened for a plain read, a FIFO without a writer would hang the call;
  // the test program's time limit catches that.
  ASSERT_EQ(::mkfifo(settings_.c_str(), 0600), 0) << std::strerror(errno);
  CardParam read = recordWith(10);
  EXPECT_EQ(GetCardParam(read), 0);
  EXPECT_EQ(valuesOf(read), valuesOf(recordWith(10)));
  EXPECT_EQ(SetCardParam(CardParam()), 0);
  ASSERT_EQ(messages().size(), 2u);
  for (const std::string& message : messages()) {
    EXPECT_NE(message.find(settings_.string()), std::string::npos) << message;
    EXPECT_NE(message.find("it is a FIFO (named pipe), not a regular file"), std::string::npos)
        << message;
  }
  EXPECT_EQ(fs::status(settings_).type(), fs::file_type::fifo);
}

/// A place where an old CardSetting.ini stays readable but no new one can be
/// written: a full disk (a small tmpfs; mounting it needs root), or else a
/// folder without write permission (which only binds a user who is not root).
/// Returns the file's path there, with the errno a write gives, or an empty
/// path when neither can be had.
fs::path UnwritablePlace(const fs::path& dir, int& error) {
  fs::create_directories(dir / "disk");
  // A 16 KiB tmpfs mounts only with the right to mount. The settings file is stored first, and
  // then the disk is filled.
  if (::mount("tmpfs", (dir / "disk").c_str(), "tmpfs", 0, "size=16k,mode=0755") == 0) {
    const fs::path file = dir / "disk" / "CardSetting.ini";
    if (vessaro::StoreCardParamFile(file.string(), CardParam()) != 1) return {};
    // The filler is written in 512-byte blocks, each flushed, until a write fails, so no room is
    // left for a new file's data.
    std::ofstream filler(dir / "disk" / "filler", std::ios::binary);
    const std::string block(512, 'x');
    while (filler.write(block.data(), block.size())) filler.flush();  // to the last byte
    error = ENOSPC;
    return file;
  }
  // Without a tmpfs there is nothing left for root, and the empty path tells the caller to skip
  // the test.
  if (::geteuid() == 0) return {};
  const fs::path file = dir / "disk" / "CardSetting.ini";
  if (vessaro::StoreCardParamFile(file.string(), CardParam()) != 1) return {};
  // Read and exec only: the old file still opens for reading, but nothing can be created in the
  // folder, which gives EACCES.
  fs::permissions(dir / "disk", fs::perms::owner_read | fs::perms::owner_exec);
  error = EACCES;
  return file;
}

// With the settings path as a link into the unwritable place, SetCardParam gives 0. It shows one
// box naming the path, the system's text for the errno and that nothing was saved. The target
// keeps its bytes and still reads, with the default cameraCount of 2.
TEST_F(CardParamFileTest, FailedWriteReturnsZeroTellsWhyAndKeepsTheOldFile) {
  const fs::path dir = fs::path(vessaro::win32::HostExecutableDirectory()) / "work-unwritable";
  ::umount2((dir / "disk").c_str(), MNT_DETACH);
  fs::remove_all(dir);
  int error = 0;
  const fs::path target = UnwritablePlace(dir, error);
  if (target.empty()) GTEST_SKIP() << "root without the right to mount a tmpfs";
  fs::create_symlink(target, settings_);  // the library writes through the link
  const std::string before = ReadFile(target);
  recorder_.clear();

  EXPECT_EQ(SetCardParam(recordWith(40)), 0);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find(settings_.string()), std::string::npos) << messages()[0];
  EXPECT_NE(messages()[0].find(std::strerror(error)), std::string::npos) << messages()[0];
  EXPECT_NE(messages()[0].find("the new settings were not saved"), std::string::npos)
      << messages()[0];
  EXPECT_EQ(ReadFile(target), before) << "the old file stays as it was";
  CardParam read;
  EXPECT_EQ(GetCardParam(read), 1);
  EXPECT_EQ(read.cameraCount, 2);

  ::umount2((dir / "disk").c_str(), MNT_DETACH);
  // Write permission is given back so that remove_all can delete the folder in the fallback case.
  fs::permissions(dir / "disk", fs::perms::owner_all);
  fs::remove(settings_);
  fs::remove_all(dir);
}

// When the executable's folder cannot be found, the settings path is empty and reads and writes
// give 0 and touch nothing. One box is shown for the write, and one for both reads together.
TEST_F(CardParamFileTest, WithoutProcNothingIsReadOrWrittenAndTheUserIsTold) {
  const fs::path dir = fs::path(vessaro::win32::HostExecutableDirectory()) / "work-no-proc";
  // The link the library resolves is set to a path under `dir`, which is never created, as if
  // /proc were absent.
  vessaro::win32::SetExecutableLinkForTesting((dir / "proc" / "self" / "exe").string());
  EXPECT_EQ(vessaro::CardSettingFilePath(), "");
  EXPECT_EQ(SetCardParam(recordWith(30)), 0);
  CardParam read = recordWith(10);
  EXPECT_EQ(GetCardParam(read), 0);
  EXPECT_EQ(GetCardParam(read), 0);
  // Set back to "" before any ASSERT, so a failing check cannot leave it set for later tests.
  vessaro::win32::SetExecutableLinkForTesting("");
  EXPECT_EQ(valuesOf(read), valuesOf(recordWith(10)));
  ASSERT_EQ(messages().size(), 2u) << "one for the write, one (once) for the reads";
  EXPECT_NE(messages()[0].find("Cannot write the settings file CardSetting.ini: the folder of the "
                               "host executable cannot be told"),
            std::string::npos)
      << messages()[0];
  EXPECT_NE(messages()[1].find("Cannot find the settings file CardSetting.ini: the folder of the "
                               "host executable cannot be told"),
            std::string::npos)
      << messages()[1];
  // An empty folder must not turn into the root folder.
  EXPECT_FALSE(fs::exists("/CardSetting.ini"));
  EXPECT_FALSE(fs::exists(settings_));
}

// StoreCardParamFile and LoadCardParamFile work on the path they are given and do not make the
// file beside the program. recordWith(20) gives cameraCount 20 and rotateDirection 38, while
// mergeWidth[4], which has no entry, keeps a fresh record's 0. A null problem list is accepted.
TEST_F(CardParamFileTest, NamedFileIsReadAndWrittenInsteadOfTheOneBesideTheProgram) {
  const fs::path dir = fs::path(vessaro::win32::HostExecutableDirectory()) / "work-named";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "CardSetting.ini").string();
  ASSERT_EQ(vessaro::StoreCardParamFile(path, recordWith(20)), 1);
  EXPECT_FALSE(fs::exists(settings_));
  CardParam read;
  ASSERT_EQ(vessaro::LoadCardParamFile(path, read, nullptr), 1);
  EXPECT_EQ(read.cameraCount, 20);
  EXPECT_EQ(read.rotateDirection, 38);
  EXPECT_EQ(read.mergeWidth[4], 0);
  fs::remove_all(dir);
}

}  // namespace
