// SPDX-License-Identifier: LGPL-2.1-or-later
// CParvel: the INI settings file as people edit it on Windows and as we write
// it back.
#include "Parvel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <vessaro/MessageHandler.h>

#include "HostPath.h"
#include "MessageBox.h"
#include "MessageRecorder.h"
#include "ReadOnlyFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;
using vessaro::CParvel;

namespace {

using vessaro::testing::ReadFile;
using vessaro::testing::WriteFile;

// The names of the entries directly in dir, not in its subfolders; the tests use it to show that
// no temporary or stray file is left.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Every test works in a fresh folder beside the test program.
class ParvelTest : public ::testing::Test {
 protected:
  // Each test gets a fresh "work" folder beside the test program; TearDown removes it with
  // everything inside.
  void SetUp() override {
    dir_ = vessaro::testing::FreshTestFolder(fs::path(vessaro::win32::HostExecutableDirectory()) /
                                             "work");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const char* name) const { return (dir_ / name).string(); }
  // The messages the recorder holds so far; tests read caption and text, and clear() starts a new
  // count.
  std::vector<vessaro::testing::Message> messages() const { return recorder_.messages(); }

  vessaro::testing::MessageRecorder recorder_;
  fs::path dir_;
};

// The umask of 027 is set before CParvel creates the file and restored afterwards. The file is
// written when ini goes out of scope; each WriteInt answers 1.
TEST_F(ParvelTest, NewFileIsPlainKeyEqualsValueWithLfAndReadsBack) {
  mode_t oldMask = ::umask(027);
  {
    CParvel ini(file("new.ini").c_str());
    EXPECT_EQ(ini.WriteInt("Card", "Count", 2), 1);
    EXPECT_EQ(ini.WriteInt("Card", "Width", -400), 1);
    EXPECT_EQ(ini.WriteInt("Merge", "Seam", 0), 1);
    // Writing Count again replaces its value where it stands, and INT_MIN is written in full.
    EXPECT_EQ(ini.WriteInt("Card", "Count", INT_MIN), 1);
  }
  ::umask(oldMask);
  // Sections come in the order of their first write, a new section follows two blank lines, and
  // lines end in LF.
  EXPECT_EQ(ReadFile(dir_ / "new.ini"),
            "[Card]\nCount=-2147483648\nWidth=-400\n\n\n[Merge]\nSeam=0\n");
  // The new file's mode follows the umask: with 027 it is owner read and write plus group read,
  // 0640.
  EXPECT_EQ(fs::status(dir_ / "new.ini").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  CParvel again(file("new.ini").c_str());
  // seam starts at 7, so reading 0 shows the value was really found.
  int count = 0, width = 0, seam = 7;
  EXPECT_TRUE(again.GetInt("Card", "Count", count));
  EXPECT_TRUE(again.GetInt("Card", "Width", width));
  EXPECT_TRUE(again.GetInt("Merge", "Seam", seam));
  EXPECT_EQ(count, INT_MIN);
  EXPECT_EQ(width, -400);
  EXPECT_EQ(seam, 0);
  EXPECT_TRUE(messages().empty());
}

// Reading trims the blanks around '=' and ignores a key that is commented out; writing changes a
// value in place, drops the later duplicate, adds a new key after the section's last key and a new
// section after the last section's keys.
TEST_F(ParvelTest, HandEditedFileKeepsCommentsForeignKeysAndOrder) {
  WriteFile(dir_ / "edited.ini",
            "; Settings of the capture station\n"
            "; edited by hand\n"
            "\n"
            "[Card]\n"
            "; number of cameras\n"
            "Count = 3\n"
            "Vendor=ACME\n"
            "Count=7\n"
            "\n"
            "; the door camera\n"
            "[Other]\n"
            "Name = front door\n"
            ";Old=1\n"
            "\n"
            "; end of file\n");
  {
    CParvel ini(file("edited.ini").c_str());
    int count = 0;
    EXPECT_TRUE(ini.GetInt("Card", "Count", count));
    EXPECT_EQ(count, 3) << "a key given twice reads as its first value";
    ASSERT_NE(ini.GetString("Other", "Name"), nullptr);
    EXPECT_STREQ(ini.GetString("Other", "Name"), "front door");
    EXPECT_EQ(ini.GetString("Other", "Old"), nullptr);
    ini.WriteInt("Card", "Count", 4);
    ini.WriteInt("Card", "New", 5);
    ini.WriteInt("Added", "X", 1);
  }
  // The expected text shows "key = value" written back as "key=value", Count=7 gone, and the
  // comments ";Old=1" and "; end of file" after the added section.
  EXPECT_EQ(ReadFile(dir_ / "edited.ini"),
            "; Settings of the capture station\n"
            "; edited by hand\n"
            "\n"
            "\n"
            "[Card]\n"
            "\n"
            "; number of cameras\n"
            "Count=4\n"
            "Vendor=ACME\n"
            "New=5\n"
            "\n"
            "\n"
            "; the door camera\n"
            "[Other]\n"
            "Name=front door\n"
            "\n"
            "\n"
            "[Added]\n"
            "X=1\n"
            "\n"
            ";Old=1\n"
            "\n"
            "; end of file\n");
  EXPECT_TRUE(messages().empty());
}

// A rewrite keeps what the file had: line ends, signature, the lines it does
// not touch; and writes nothing when the value is already there.
struct RewriteCase {
  // Shown in SCOPED_TRACE so a failing case names itself.
  const char* name;
  // std::string, since the text is compared byte for byte with what the file holds afterwards.
  std::string before;
  const char* section;
  const char* key;
  int value;
  std::string after;
};

// Each case writes its file, changes one value, lets ini write it on destruction, compares the
// bytes and reads the value back. CRLF stays on every line, new ones included; the signature
// stays; a key given twice keeps only its first place; a second [a] merges into the first; an
// unchanged value leaves the file exactly as it was; a last line gets its line end.
TEST_F(ParvelTest, RewriteKeepsTheFilesLayout) {
  const RewriteCase cases[] = {
      {"crlf and gbk names", "[\xB2\xC9\xBC\xAF]\r\nk = 1\r\n; note\r\n\xCA\xD3\xC6\xB5 = 2\r\n",
       "\xB2\xC9\xBC\xAF", "\xCA\xD3\xC6\xB5", 5,
       "[\xB2\xC9\xBC\xAF]\r\nk=1\r\n\r\n; note\r\n\xCA\xD3\xC6\xB5=5\r\n"},
      {"crlf with a new section", "[a]\r\nx=1\r\n", "b", "y", 2,
       "[a]\r\nx=1\r\n\r\n\r\n[b]\r\ny=2\r\n"},
      {"utf-8 signature", "\xEF\xBB\xBF[s]\nk=1\n", "s", "k", 2, "\xEF\xBB\xBF[s]\nk=2\n"},
      {"key given twice", "[s]\nk=1\nj=0\nk=2\n", "s", "k", 3, "[s]\nk=3\nj=0\n"},
      {"section given twice", "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n", "b", "y", 4,
       "[a]\nx=1\nz=3\n\n\n[b]\ny=4\n"},
      {"comments only", ";a\n\n;b\n", "s", "k", 1, ";a\n\n\n[s]\nk=1\n\n;b\n"},
      {"keys before any section", "top=1\n[s]\nk=1\n", "s", "k", 2, "top=1\n\n\n[s]\nk=2\n"},
      {"same value", "[s]\r\nk = 1 \r\n\r\n\r\n", "s", "k", 1, "[s]\r\nk = 1 \r\n\r\n\r\n"},
      {"no line end at the end", "[s]\nk=1", "s", "k", 2, "[s]\nk=2\n"},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "layout.ini", c.before);
    {
      CParvel ini(file("layout.ini").c_str());
      // WriteInt answers 1 even when the value is already there and nothing changes.
      EXPECT_EQ(ini.WriteInt(c.section, c.key, c.value), 1);
    }
    EXPECT_EQ(ReadFile(dir_ / "layout.ini"), c.after);
    // -1 is no case's value, so a read that does nothing cannot pass.
    int read = -1;
    CParvel again(file("layout.ini").c_str());
    EXPECT_TRUE(again.GetInt(c.section, c.key, read));
    EXPECT_EQ(read, c.value);
  }
  EXPECT_TRUE(messages().empty());
}

// Six names that differ only in letter case or in one byte must keep six values apart; no case
// folding happens.
TEST_F(ParvelTest, NamesAreComparedByteForByte) {
  // GBK 0x81 0x41 and 0x81 0x61 are two different characters whose trail
  // bytes are 'A' and 'a'.
  struct Entry {
    const char* section;
    const char* key;
    int value;
  };
  const Entry entries[] = {
      {"Sec", "Key", 1},      {"Sec", "key", 2},      {"sec", "Key", 3},
      {"Sec", "\x81\x41", 4}, {"Sec", "\x81\x61", 5}, {"\x81\x41", "Key", 6},
  };
  {
    CParvel ini(file("names.ini").c_str());
    // All six are written together when ini is destroyed at the end of the block.
    for (const Entry& e : entries) ini.WriteInt(e.section, e.key, e.value);
  }
  CParvel ini(file("names.ini").c_str());
  for (const Entry& e : entries) {
    int value = 0;
    EXPECT_TRUE(ini.GetInt(e.section, e.key, value)) << e.section << " " << e.key;
    EXPECT_EQ(value, e.value) << e.section << " " << e.key;
  }
  int untouched = 99;
  // Lookups that fail leave the variable as it was.
  EXPECT_FALSE(ini.GetInt("SEC", "KEY", untouched));
  EXPECT_FALSE(ini.GetInt("\x81\x61", "Key", untouched));
  EXPECT_EQ(untouched, 99);
}

// Same rules as CNodaris's numbers, but a failure answers false and leaves the variable untouched.
// The value is everything after '=' to the line's end, so "12 ; note" is not a number.
TEST_F(ParvelTest, GetIntTakesOnlyWholeDecimalNumbersInIntRange) {
  struct Case {
    const char* text;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"42", 42},
      {"  -7\t", -7},
      {"+5", 5},
      {"007", 7},
      {"-0", 0},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"99999999999", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
      {"+", std::nullopt},
      {"1 2", std::nullopt},
      {"12 ; note", std::nullopt},
  };
  // One key per case, v0, v1 and so on, in a single section.
  std::string text = "[n]\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    text += "v" + std::to_string(i) + "=" + cases[i].text + "\n";
  }
  WriteFile(dir_ / "numbers.ini", text);
  CParvel ini(file("numbers.ini").c_str());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string("text \"") + cases[i].text + "\"");
    int value = -777;
    bool found = ini.GetInt("n", ("v" + std::to_string(i)).c_str(), value);
    EXPECT_EQ(found, cases[i].expected.has_value());
    EXPECT_EQ(value, cases[i].expected.value_or(-777));
  }
  int value = -777;
  EXPECT_FALSE(ini.GetInt("n", "missing", value));
  EXPECT_FALSE(ini.GetInt("missing", "v0", value));
  // A null section answers false instead of matching anything.
  EXPECT_FALSE(ini.GetInt(nullptr, "v0", value));
  EXPECT_EQ(value, -777);
}

// Writing puts a new file in the old one's place (a new inode) with the old file's mode and leaves
// no temporary behind; through a link, the link stays and its target takes the text.
TEST_F(ParvelTest, WriteReplacesTheFileWholeAndKeepsItsPermissions) {
  WriteFile(dir_ / "kept.ini", "[s]\nk=1\n");
  fs::permissions(dir_ / "kept.ini",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Taken before the write, to show afterwards that the inode changed.
  struct stat before {};
  ASSERT_EQ(::stat(file("kept.ini").c_str(), &before), 0);
  {
    CParvel ini(file("kept.ini").c_str());
    ini.WriteInt("s", "k", 2);
    // Flush writes at once and answers true; the destructor has nothing more to write.
    EXPECT_TRUE(ini.Flush());
    EXPECT_EQ(ReadFile(dir_ / "kept.ini"), "[s]\nk=2\n") << "Flush writes at once";
  }
  struct stat after {};
  ASSERT_EQ(::stat(file("kept.ini").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the old one's place";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"kept.ini"}) << "no temporary file is left";

  // A link stays a link; its target takes the new text.
  WriteFile(dir_ / "target.ini", "[s]\nk=1\n");
  // The link's target is relative, so it resolves inside the test folder.
  fs::create_symlink("target.ini", dir_ / "link.ini");
  {
    CParvel ini(file("link.ini").c_str());
    ini.WriteInt("s", "k", 3);
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.ini"));
  EXPECT_EQ(ReadFile(dir_ / "target.ini"), "[s]\nk=3\n");
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"kept.ini", "link.ini", "target.ini"}));
  EXPECT_TRUE(messages().empty());
}

// A missing file reads as empty with no message. WriteInt still answers 1; only Flush tells the
// file was not written, and only one message is shown for two Flushes and the destructor together.
TEST_F(ParvelTest, FileThatCannotBeWrittenIsReportedOnce) {
  // The parent is a regular file: no one, root included, can create the file.
  WriteFile(dir_ / "plain", "not a folder");
  // The parent "plain" is a regular file, so making this file fails with ENOTDIR.
  std::string path = (dir_ / "plain" / "CardSetting.ini").string();
  {
    CParvel ini(path.c_str());
    EXPECT_EQ(ini.path(), path);
    int value = 5;
    EXPECT_FALSE(ini.GetInt("s", "k", value)) << "a missing file reads as empty";
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(ini.WriteInt("s", "k", 1), 1);
    EXPECT_FALSE(ini.Flush());
    // The second Flush tries again and fails again without a second message.
    EXPECT_FALSE(ini.Flush()) << "still not written";
  }
  ASSERT_EQ(messages().size(), 1u) << "the destructor does not report again";
  EXPECT_EQ(messages()[0].caption, vessaro::boundary::kCaptionSettings);
  EXPECT_NE(messages()[0].text.find(path), std::string::npos) << messages()[0].text;
  EXPECT_NE(messages()[0].text.find(std::strerror(ENOTDIR)), std::string::npos)
      << messages()[0].text;
  // The failure leaves "plain" as it was and creates nothing beside it.
  EXPECT_EQ(ReadFile(dir_ / "plain"), "not a folder");
  EXPECT_EQ(namesIn(dir_), std::set<std::string>{"plain"});
}

// Absolute names, the caller's choice: no other settings folder is offered
// (the capture objects' bare names are, in tests/gen1).
TEST_F(ParvelTest, FolderThatCannotBeWrittenIsNamedAndNoMissingFileIsLeftAsItWas) {
  // The expected messages name the folder without "." parts or doubled slashes: "//gone/./" is
  // said as "/gone".
  const std::string folder = dir_.string();
  const struct {
    const char* name;
    std::string given;   // as handed to CParvel, in a folder "gone" or "ro"
    const char* before;  // the file's contents in "ro", or null when there is none
    std::string said;    // the whole message; "%" stands for the system's reason
  } kCases[] = {
      {"missing folder", folder + "//gone/./CardSetting.ini", nullptr,
       "Cannot create the settings file " + folder + "/gone/CardSetting.ini: the folder " + folder +
           "/gone does not exist. The new settings were not saved. Create the folder."},
      {"read-only folder, no file", folder + "/ro/CardSetting.ini", nullptr,
       "Cannot create the settings file " + folder + "/ro/CardSetting.ini: the folder " + folder +
           "/ro cannot be written (%). The new settings were not saved. Make the folder writable."},
      {"read-only folder, a file", folder + "/ro/./CardSetting.ini", "[s]\nk=0\n",
       "Cannot write the settings file " + folder + "/ro/CardSetting.ini: the folder " + folder +
           "/ro cannot be written (%). The file was left as it was; the new settings were not "
           "saved. Make the folder writable."},
  };
  // Each case starts with an empty recorder and a new "ro" folder holding the case's file, if any.
  // GTEST_SKIP returns from the test, so it also skips the cases after it; the missing folder case
  // comes first and always runs.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    recorder_.clear();
    std::map<std::string, std::string> files;
    if (c.before != nullptr) files["CardSetting.ini"] = c.before;
    // ok() tells whether the folder could be made; error() gives the errno whose strerror text the
    // expected message carries.
    vessaro::testing::ReadOnlyFolder ro(dir_ / "ro", files);
    if (c.given.find("/ro/") != std::string::npos && !ro.ok()) {
      GTEST_SKIP() << "root without the right to mount a tmpfs";
    }
    {
      CParvel ini(c.given.c_str());
      EXPECT_EQ(ini.WriteInt("s", "k", 1), 1);
      EXPECT_FALSE(ini.Flush());
    }
    // The "%" in the expected message is replaced by the system's reason for the folder that
    // cannot be written.
    std::string said = c.said;
    if (const size_t mark = said.find('%'); mark != std::string::npos) {
      said.replace(mark, 1, std::strerror(ro.error()));
    }
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, said);
    // A file that was there stays byte for byte as it was.
    if (c.before != nullptr) {
      EXPECT_EQ(ReadFile(dir_ / "ro" / "CardSetting.ini"), c.before);
    }
  }
}

// For a folder, a file with NUL bytes and a FIFO, the constructor sets readProblem() without
// showing a message. Reads fail and change nothing; a write is accepted, but Flush fails and shows
// one message with the same reason, and the destructor adds none.
TEST_F(ParvelTest, FileThatCannotBeReadIsToldToTheCallerAndNeverOverwritten) {
  struct Case {
    const char* name;
    const char* reason;
  };
  // The length 11 is needed: without it the NUL after "[s]\nk=1\n", the ninth byte, would end the
  // string at 8 bytes.
  const std::string binary("[s]\nk=1\n\0\x01\x02", 11);
  fs::create_directory(dir_ / "folder.ini");
  WriteFile(dir_ / "binary.ini", binary);
  ASSERT_EQ(::mkfifo(file("fifo.ini").c_str(), 0600), 0) << std::strerror(errno);
  const Case cases[] = {{"folder.ini", "it is a folder, not a regular file"},
                        {"binary.ini", "NUL bytes"},
                        {"fifo.ini", "it is a FIFO (named pipe), not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.clear();
    {
      // A FIFO without a writer would block a plain open for ever; the test
      // program's time limit catches a hang here.
      CParvel ini(file(c.name).c_str());
      EXPECT_TRUE(messages().empty()) << "reading is the caller's to tell";
      EXPECT_NE(ini.readProblem().find("Cannot read the settings file " + file(c.name) + ": "),
                std::string::npos)
          << ini.readProblem();
      EXPECT_NE(ini.readProblem().find(c.reason), std::string::npos) << ini.readProblem();
      int value = 5;
      EXPECT_FALSE(ini.GetInt("s", "k", value));
      EXPECT_EQ(value, 5);
      ini.WriteInt("s", "k", 2);
      EXPECT_FALSE(ini.Flush());
      ASSERT_EQ(messages().size(), 1u) << "a dropped write is reported";
      EXPECT_EQ(messages()[0].caption, vessaro::boundary::kCaptionSettings);
      EXPECT_NE(messages()[0].text.find("Cannot write the settings file " + file(c.name)),
                std::string::npos)
          << messages()[0].text;
      EXPECT_NE(messages()[0].text.find(c.reason), std::string::npos) << messages()[0].text;
    }
    EXPECT_EQ(messages().size(), 1u) << "the destructor does not report again";
  }
  // None of the three is replaced or changed.
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.ini"));
  EXPECT_EQ(ReadFile(dir_ / "binary.ini"), binary);
  EXPECT_EQ(fs::status(dir_ / "fifo.ini").type(), fs::file_type::fifo);

  // A missing file is no read problem: it reads as empty.
  CParvel readable(file("missing.ini").c_str());
  EXPECT_EQ(readable.readProblem(), "") << "a missing file reads as empty";
}

// The link is pointed at a path that does not exist, so the program's folder cannot be found: the
// bare name gets an empty path and a read problem, and a write fails with one message.
TEST_F(ParvelTest, BareNameWithoutTheProgramsFolderIsNeitherReadNorWritten) {
  // No /proc: the folder of the program cannot be told.
  vessaro::win32::SetExecutableLinkForTesting((dir_ / "no-proc" / "self" / "exe").string());
  {
    CParvel ini("parvel-bare.ini");
    EXPECT_EQ(ini.path(), "");
    EXPECT_NE(ini.readProblem().find("Cannot find the settings file parvel-bare.ini: the folder "
                                     "of the host executable cannot be told"),
              std::string::npos)
        << ini.readProblem();
    ini.WriteInt("s", "k", 1);
    EXPECT_FALSE(ini.Flush());
  }
  // The link is set back before the first ASSERT, which could end the test early.
  vessaro::win32::SetExecutableLinkForTesting("");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].text.find("Cannot write the settings file parvel-bare.ini"),
            std::string::npos)
      << messages()[0].text;
  // Checks that the name was not written in the root folder or in the current one.
  EXPECT_FALSE(fs::exists("/parvel-bare.ini"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "parvel-bare.ini"));
}

// The current folder is moved to dir_ to show a bare name ignores it; it is set back before the
// file is read.
TEST_F(ParvelTest, BareNameLivesBesideTheProgramNotInTheCurrentFolder) {
  const std::string beside = vessaro::win32::HostExecutableDirectory() + "/parvel-bare.ini";
  fs::remove(beside);
  fs::path current = fs::current_path();
  fs::current_path(dir_);
  {
    CParvel ini("parvel-bare.ini");
    EXPECT_EQ(ini.path(), beside);
    ini.WriteInt("s", "k", 1);
  }
  fs::current_path(current);
  EXPECT_EQ(ReadFile(beside), "[s]\nk=1\n");
  EXPECT_FALSE(fs::exists(dir_ / "parvel-bare.ini"));
  fs::remove(beside);
}

// Names that a written file could not read back as the same name: an empty key, keys with '=', a
// comment sign, '[', blanks at either end or a line break, sections with ']', a leading blank or a
// CR, and null names. Each WriteInt answers 0; with nothing pending, Flush answers true and no
// file is made.
TEST_F(ParvelTest, NamesTheFileCannotGiveBackAreRefused) {
  const std::pair<const char*, const char*> refused[] = {
      {"s", ""},    {"s", "a=b"},   {"s", ";k"},    {"s", "#k"},  {"s", "[k"},
      {"s", " k"},  {"s", "k\t"},   {"s", "a\nb"},  {"a]b", "k"}, {" s", "k"},
      {"s\r", "k"}, {nullptr, "k"}, {"s", nullptr},
  };
  {
    CParvel ini(file("refused.ini").c_str());
    for (const auto& [section, key] : refused) {
      EXPECT_EQ(ini.WriteInt(section, key, 1), 0)
          << (section ? section : "null") << " / " << (key ? key : "null");
    }
    EXPECT_TRUE(ini.Flush());
  }
  EXPECT_FALSE(fs::exists(dir_ / "refused.ini")) << "nothing was written";
}

}  // namespace
