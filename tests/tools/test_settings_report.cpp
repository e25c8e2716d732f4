// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-settings: `init` writes the default files and never overwrites;
// `show` lists every value and warns about each one the libraries would not
// take as it stands, with the exit codes the tool returns; `set` changes
// values; `cards` lists the cards of a card SDK.
#include "SettingsReport.h"
#include "SettingsSet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <vessaro/CGSim.h>
#include <vessaro/Vessaro.h>

#include "CardConfig.h"
#include "CardList.h"
#include "CardSettingEntries.h"
#include "CardSettingFile.h"
#include "GbkText.h"
#include "HostPath.h"
#include "ReadOnlyFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;
using namespace vessaro;
using namespace vessaro::tools;

namespace {

using vessaro::testing::ReadFile;
using vessaro::testing::WriteFile;

/// A fresh folder beside the test program for each test.
class SettingsFolder : public ::testing::Test {
 protected:
  // The folder is derived from the executable's directory, not the working folder, so tests that
  // change the working folder do not move it.
  void SetUp() override {
    folder_ =
        vessaro::testing::FreshTestFolder(fs::path(win32::HostExecutableDirectory()) / "work");
  }
  // The two files every command works on; ini() and xml() both derive from folder_, so they follow
  // it when a test rebuilds the folder.
  fs::path ini() const { return folder_ / "CardSetting.ini"; }
  fs::path xml() const { return folder_ / "CardConfig.xml"; }

  // The exit code and both captured streams of one command, so a test can check the code and the
  // text together.
  struct Run {
    int code;
    std::string out;
    std::string err;
  };
  // Runs `show` on folder_ with string streams in place of the console.
  Run Show() const {
    std::ostringstream out, err;
    const int code = ShowSettings(folder_, out, err);
    return {code, out.str(), err.str()};
  }
  // Runs `set` with the words as they would follow the command on the command line.
  Run Set(const std::vector<std::string>& words) const {
    std::ostringstream out, err;
    const int code = SetSettings(folder_, words, out, err);
    return {code, out.str(), err.str()};
  }
  // Takes the target folder because some tests initialise a folder other than folder_; default
  // options leave every written value as in the default and sample files.
  Run Init(const fs::path& where, InitOptions options = {}) const {
    std::ostringstream out, err;
    const int code = InitSettings(where, options, out, err);
    return {code, out.str(), err.str()};
  }

  fs::path folder_;
};

// ---- init -----------------------------------------------------------------

TEST_F(SettingsFolder, InitWritesTheDefaultIniAndTheSampleXmlThatShowWithoutWarnings) {
  // Neither level of this path exists yet, so init has to create both and say so.
  const fs::path target = folder_ / "new" / "folder";
  const Run init = Init(target);
  EXPECT_EQ(init.code, kExitFine) << init.err;
  EXPECT_NE(init.out.find("folder created"), std::string::npos) << init.out;
  // Compared byte for byte with the default INI and the sample XML whose paths the build supplies.
  EXPECT_EQ(ReadFile(target / "CardSetting.ini"), ReadFile(VESSARO_DEFAULT_CARD_SETTING));
  EXPECT_EQ(ReadFile(target / "CardConfig.xml"), ReadFile(VESSARO_SAMPLE_CARD_CONFIG));

  std::ostringstream out, err;
  // A freshly written folder must show with no warning at all and exit fine.
  EXPECT_EQ(ShowSettings(target, out, err), kExitFine) << out.str() << err.str();
  EXPECT_NE(out.str().find("No warnings."), std::string::npos);
}

// Both files already exist, so init must keep each as it is and still exit fine.
TEST_F(SettingsFolder, InitNeverOverwritesAndSaysSo) {
  WriteFile(ini(), "; mine\n");
  WriteFile(xml(), "<Config/>\n");
  const Run init = Init(folder_);
  EXPECT_EQ(init.code, kExitFine) << init.err;
  EXPECT_EQ(ReadFile(ini()), "; mine\n");
  EXPECT_EQ(ReadFile(xml()), "<Config/>\n");
  EXPECT_NE(init.out.find("CardSetting.ini: kept"), std::string::npos) << init.out;
  EXPECT_NE(init.out.find("CardConfig.xml: kept"), std::string::npos) << init.out;
}

TEST_F(SettingsFolder, InitFillsInOnlyTheMissingFile) {
  WriteFile(xml(), "<Config/>\n");
  // Only the INI is missing, so it alone is written and the XML keeps its text.
  EXPECT_EQ(Init(folder_).code, kExitFine);
  EXPECT_EQ(ReadFile(xml()), "<Config/>\n");
  EXPECT_EQ(ReadFile(ini()), ReadFile(VESSARO_DEFAULT_CARD_SETTING));
}

TEST_F(SettingsFolder, InitWithACameraCountChangesOnlyThatEntry) {
  InitOptions options;
  options.cameraCount = 4;
  EXPECT_EQ(Init(folder_, options).code, kExitFine);
  CardParam read;
  // Set to 0 first so that reading 4 can only come from the file, not from CardParam's own
  // default.
  read.cameraCount = 0;
  LoadCardParamFile(ini().string(), read, nullptr);
  EXPECT_EQ(read.cameraCount, 4);
  CardParam defaults;
  // Width and video format still equal a default CardParam's, so the count was the one entry
  // changed.
  EXPECT_EQ(read.width, defaults.width);
  EXPECT_EQ(read.videoFormat, defaults.videoFormat);
}

// Init must not treat a plain file as a folder: it exits with an error and leaves the file's
// content alone.
TEST_F(SettingsFolder, InitRefusesAFileWhereTheFolderShouldBe) {
  WriteFile(folder_ / "plain", "x");
  const Run init = Init(folder_ / "plain");
  EXPECT_EQ(init.code, kExitError);
  EXPECT_NE(init.err.find("is not a folder"), std::string::npos) << init.err;
  EXPECT_EQ(ReadFile(folder_ / "plain"), "x");
}

// ---- show: finding the files ------------------------------------------------

TEST_F(SettingsFolder, ShowNeedsAFolderWithAtLeastOneFile) {
  // An empty folder is refused, and the message points the user to `init`.
  Run show = Show();
  EXPECT_EQ(show.code, kExitError);
  EXPECT_NE(show.err.find("vessaro-settings init"), std::string::npos) << show.err;

  std::ostringstream out, err;
  EXPECT_EQ(ShowSettings(folder_ / "missing", out, err), kExitError);
  EXPECT_NE(err.str().find("no folder"), std::string::npos) << err.str();

  // Given the INI file itself instead of its folder, show refuses and prints the exact command
  // with the folder that holds it.
  StoreCardParamFile(ini().string(), CardParam());
  std::ostringstream fileOut, fileErr;
  EXPECT_EQ(ShowSettings(ini(), fileOut, fileErr), kExitError);
  EXPECT_NE(fileErr.str().find("is a file; give the folder that holds the settings files: "
                               "vessaro-settings show " +
                               folder_.string()),
            std::string::npos)
      << fileErr.str();
}

// One file is enough: show exits fine and reports the other as absent rather than failing.
TEST_F(SettingsFolder, ShowTellsWhichFileIsMissing) {
  StoreCardParamFile(ini().string(), CardParam());
  const Run show = Show();
  EXPECT_EQ(show.code, kExitFine) << show.out << show.err;
  EXPECT_NE(show.out.find("CardConfig.xml: not in"), std::string::npos) << show.out;
}

TEST_F(SettingsFolder, ShowReportsAFileThatCannotBeRead) {
  // A folder in the INI's place cannot be read as a file, which makes show exit with an error.
  fs::create_directory(ini());
  const Run show = Show();
  EXPECT_EQ(show.code, kExitError);
  EXPECT_NE(show.out.find("cannot be read"), std::string::npos) << show.out;
}

TEST_F(SettingsFolder, ShowNamesWhatIsInAFilesPlaceWithoutWaitingOnAFifo) {
  // A FIFO opened for a plain read would wait for a writer for ever; the
  // test program's time limit catches a hang.
  struct Case {
    const char* name;
    const char* kind;
  };
  const Case cases[] = {{"CardSetting.ini", "a FIFO (named pipe)"},
                        {"CardConfig.xml", "a FIFO (named pipe)"},
                        {"CardConfig.xml", "a folder"}};
  // Each case rebuilds the folder with two valid files, then puts a FIFO or a folder in one file's
  // place, so only that one entry can be at fault.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " is " + c.kind);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    StoreCardParamFile(ini().string(), CardParam());
    WriteFile(xml(), ReadFile(VESSARO_SAMPLE_CARD_CONFIG));
    const fs::path place = folder_ / c.name;
    fs::remove(place);
    if (std::string(c.kind) == "a folder") {
      fs::create_directory(place);
    } else {
      // If the FIFO cannot be made, ASSERT ends the test, since the case would check nothing.
      ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
    }
    const Run show = Show();
    EXPECT_EQ(show.code, kExitError);
    // The report still names the absolute path of the entry, then describes its kind in the output
    // and states the failure on the error stream as well.
    EXPECT_NE(show.out.find(fs::absolute(place).string() + " (generation"), std::string::npos)
        << show.out;
    EXPECT_NE(show.out.find(std::string("error: the file cannot be read: it is ") + c.kind +
                            ", not a regular file"),
              std::string::npos)
        << show.out;
    EXPECT_NE(show.err.find("cannot be read"), std::string::npos) << show.err;
  }
}

// ---- show: CardSetting.ini ---------------------------------------------------

TEST_F(SettingsFolder, ShowListsEveryEntryInUnicodeWithItsField) {
  CardParam param;
  // Two values away from their defaults, so the listed lines must show what was stored, not the
  // defaults.
  param.width = 321;
  param.rotateDirection = 1;
  StoreCardParamFile(ini().string(), param);
  const Run show = Show();
  EXPECT_EQ(show.code, kExitFine) << show.out;
  // For every entry of the table: the key converted from GBK to UTF-8 with its value, the field
  // name, and the UTF-8 section header must all appear.
  for (const CardSettingEntry& entry : kCardSettingEntries) {
    const std::string line =
        GbkToUtf8(entry.key) + " = " + std::to_string(FieldValue(entry, param));
    EXPECT_NE(show.out.find(line), std::string::npos) << line << "\n" << show.out;
    EXPECT_NE(show.out.find(std::string(entry.fieldName) + " "), std::string::npos)
        << entry.fieldName;
    EXPECT_NE(show.out.find("[" + GbkToUtf8(entry.section) + "]"), std::string::npos);
  }
  // Checks that descriptions also come out as UTF-8, down to a full-width punctuation mark.
  EXPECT_NE(show.out.find("拼合宽度，1-2"), std::string::npos);  // the full-width comma
  EXPECT_NE(show.out.find("turned a quarter clockwise"), std::string::npos);
  EXPECT_NE(show.out.find("grey 0-255"), std::string::npos);
}

TEST_F(SettingsFolder, ShowNamesAUtf8FileAndEveryUnknownNameWithTheFix) {
  struct Case {
    const char* what;
    const char* file;  // "ini" or "xml"
    std::string text;
    std::vector<std::string> parts;
  };
  // Each case writes one file only; all three must end with the warnings exit code and show every
  // listed part.
  const Case cases[] = {
      {"a CardSetting.ini saved as UTF-8",
       "ini",
       "[采集卡设置]\n连接摄像头数量=4\n",
       {"saved as UTF-8", "iconv -f UTF-8 -t GBK", "连接摄像头数量 = 2  (not in the file"}},
      {"a misspelt key and a broken header",
       "ini",
       "[\xB2\xC9\xBC\xAF\xBF\xA8\xC9\xE8\xD6\xC3]\n"          // 采集卡设置
       "\xCA\xD3\xC6\xB5\xB8\xF7\xCA\xBD=1\n"                  // 视频各式
       "[\xCD\xBC\xCF\xF1\xC6\xB4\xBA\xCF\xC9\xE8\xD6\xC3\n",  // [图像拼合设置
       {"warning: line 2: key 视频各式 in [采集卡设置] is not one the library reads, so it is "
        "not used; did you mean 视频格式?",
        "warning: line 3: \"[图像拼合设置\" is not a section header"}},
      {"Rotation for Rotate and widht for width",
       "xml",
       "<Config><Capture><ImageSize widht=\"768\" height=\"576\"/><ImageParam/><Crop/>"
       "<Rotation>1</Rotation></Capture><Capture><ImageSize width=\"8\" height=\"8\"/>"
       "<ImageParam/><Crop/><Rotate>3</Rotate></Capture></Config>\n",
       {"warning: line 1: attribute widht of <ImageSize> is not one the library reads, so it is "
        "not used; did you mean width?",
        "did you mean <Rotate>?", "channel 1 and the ones after it take the Rotate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are removed first so only this case's file is present.
    fs::remove(ini());
    fs::remove(xml());
    WriteFile(std::string(c.file) == "ini" ? ini() : xml(), c.text);
    const Run show = Show();
    EXPECT_EQ(show.code, kExitWarnings) << show.out << show.err;
    for (const std::string& part : c.parts) {
      EXPECT_NE(show.out.find(part), std::string::npos) << part << "\n" << show.out;
    }
  }
}

TEST_F(SettingsFolder, ShowMarksEntriesTheFileLacks) {
  // Only the first entry: the other sixteen take their defaults.
  const CardSettingEntry& first = kCardSettingEntries[0];
  // The section and key are written as the table holds them, with a single value of 3 and nothing
  // else.
  WriteFile(ini(), std::string("[") + first.section + "]\n" + first.key + "=3\n");
  const Run show = Show();
  EXPECT_EQ(show.code, kExitFine) << show.out;
  EXPECT_NE(show.out.find(GbkToUtf8(first.key) + " = 3\n"), std::string::npos) << show.out;
  // Counts every occurrence; ++at moves the search past the match just found so none is counted
  // twice.
  size_t marks = 0;
  for (size_t at = 0; (at = show.out.find("not in the file", at)) != std::string::npos; ++at)
    ++marks;
  // Every entry but the one written must be marked as missing from the file.
  EXPECT_EQ(marks, kCardSettingEntryCount - 1);
}

struct IniCase {
  const char* name;
  // Alters a default CardParam to build the case; a lambda without captures converts to this plain
  // function pointer.
  void (*change)(CardParam&);
  const char* warning;  ///< expected in the output; null: no warning at all
};

// Joins the folder fixture with a parameter so each IniCase runs in its own fresh folder.
class ShowCardSettingCases : public SettingsFolder,
                             public ::testing::WithParamInterface<IniCase> {};

TEST_P(ShowCardSettingCases, WarnsExactlyWhereTheLibraryWouldNotTakeTheValue) {
  CardParam param;
  GetParam().change(param);
  StoreCardParamFile(ini().string(), param);
  const Run show = Show();
  // No warning expected means both a fine exit and no "warning:" anywhere in the output.
  if (GetParam().warning == nullptr) {
    EXPECT_EQ(show.code, kExitFine) << show.out;
    EXPECT_EQ(show.out.find("warning:"), std::string::npos) << show.out;
  } else {
    EXPECT_EQ(show.code, kExitWarnings) << show.out;
    EXPECT_NE(show.out.find(GetParam().warning), std::string::npos) << show.out;
  }
}

// Expected texts trace the library's handling: five cameras are cut to 4; a contrast of -1 keeps
// its low 8 bits, 255; the defaults of 400 by 300 appear as "0 x 300" when width is 0 and "400 x
// 4097" when height is 4097.
const IniCase kIniCases[] = {
    {"Defaults", [](CardParam&) {}, nullptr},
    {"OneCamera", [](CardParam& p) { p.cameraCount = 1; }, nullptr},
    {"FourCamerasWithFittingSeams",  // seams 20, 30 and 60 over 200 x 150 fit
     [](CardParam& p) {
       // The comma operator chains the assignments inside one statement.
       p.cameraCount = 4, p.width = 200, p.height = 150;
       p.mergeWidth[1] = 20, p.mergeWidth[2] = 30, p.mergeWidth[3] = 60;
     },
     nullptr},
    {"NoCamera", [](CardParam& p) { p.cameraCount = 0; }, "no camera is opened"},
    {"FiveCameras", [](CardParam& p) { p.cameraCount = 5; },
     "is 5, outside 1 to 4: the library uses 4"},
    {"FormatSeven", [](CardParam& p) { p.videoFormat = 7; }, "is 7, outside 0 to 6"},
    {"FormatNegative", [](CardParam& p) { p.videoFormat = -1; }, "is -1, outside 0 to 6"},
    {"WidthZero", [](CardParam& p) { p.width = 0; }, "0 x 300"},
    {"HeightTooLarge", [](CardParam& p) { p.height = 4097; }, "400 x 4097"},
    {"Brightness300", [](CardParam& p) { p.brightness[2] = 300; },
     "brightness[2] (3号摄像头亮度) is 300"},
    {"NegativeContrast", [](CardParam& p) { p.contrast[0] = -1; }, "its low 8 bits, 255"},
    {"SeamWiderThanTheCameras", [](CardParam& p) { p.mergeWidth[1] = 900; },
     "the stitching settings do not fit"},
    {"NegativeSeam", [](CardParam& p) { p.mergeWidth[1] = -20; },
     "the stitching settings do not fit"},
    {"TurnedSeamsPushTheLastCameraOut",  // turned, the last camera needs m[n-1] >= m[2]
     [](CardParam& p) { p.rotateDirection = 1, p.mergeWidth[1] = 20, p.mergeWidth[2] = 30; },
     "beyond the stitched picture"},
};

// Each instance is named after its case, so those names have to be unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(Values, ShowCardSettingCases, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFolder, ShowPassesOnTheLoadersReportOfANonNumber) {
  // The second entry of the table must be the width entry for the expected "keeping 400" text.
  const CardSettingEntry& width = kCardSettingEntries[1];
  // The value uses the letter O, not zero, so it is no whole number.
  WriteFile(ini(), std::string("[") + width.section + "]\n" + width.key + "=4OO\n");
  const Run show = Show();
  EXPECT_EQ(show.code, kExitWarnings) << show.out;
  // The loader's own complaint is passed on as a warning, and the listing shows the value it kept.
  EXPECT_NE(show.out.find("\"4OO\" is not a whole number; keeping 400"), std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find(GbkToUtf8(width.key) + " = 400"), std::string::npos) << show.out;
}

// ---- show: CardConfig.xml ----------------------------------------------------

/// A CardConfig.xml with `captures` Capture elements as given.
std::string ConfigXml(const std::string& cardParam, const std::vector<std::string>& captures) {
  // Every generated file carries AssemblyType 7 and a Capture element for each string given, in
  // the order given.
  std::string xml = "<?xml version=\"1.0\"?>\n<Config>\n  <CardParam>" + cardParam +
                    "</CardParam>\n  <AssemblyType>7</AssemblyType>\n";
  for (const std::string& capture : captures) xml += "  <Capture>" + capture + "</Capture>\n";
  return xml + "</Config>\n";
}

// Card-level values that differ from one another, so each listed line can be matched to its own
// element.
const std::string kCardParam =
    "<CardType>cg</CardType><VideoFormat>5</VideoFormat><VideoSource>2</VideoSource>"
    "<SourceIndex>3</SourceIndex>";

const std::string kSize = "width=\"320\" height=\"240\"";
const std::string kParam = "brightness=\"1\" contrast=\"2\" hue=\"3\" saturation=\"4\"";
// Every attribute has a distinct number, 1 to 8 across ImageParam and Crop, so a value listed in
// the wrong place shows up.
const std::string kCrop = "left=\"5\" right=\"6\" top=\"7\" bottom=\"8\"";

/// One Capture element's contents: the attributes of ImageSize, ImageParam and
/// Crop, and the Rotate text.
std::string Capture(const std::string& size = kSize, const std::string& param = kParam,
                    const std::string& crop = kCrop, const std::string& rotate = "2") {
  // The Rotate text defaults to 2, which show names ROTATE_180.
  return "<ImageSize " + size + "/><ImageParam " + param + "/><Crop " + crop + "/><Rotate>" +
         rotate + "</Rotate>";
}

TEST_F(SettingsFolder, ShowListsEveryXmlValueWithTheTurnsByName) {
  // A second channel whose values all differ from the first's, so the per-channel lines can be
  // told apart.
  const std::string second = Capture(
      "width=\"64\" height=\"48\"", "brightness=\"9\" contrast=\"10\" hue=\"11\" saturation=\"12\"",
      "left=\"0\" right=\"0\" top=\"0\" bottom=\"0\"", "1");
  WriteFile(xml(), ConfigXml(kCardParam, {Capture(), second}));
  const Run show = Show();
  EXPECT_EQ(show.code, kExitFine) << show.out;
  // Each value must appear with its name and, where it has one, its meaning, such as rotate 1 as a
  // quarter turn counter-clockwise.
  for (const char* expected :
       {"\"cg\"  (crystal selection 0)", "5: grey 0-255, 8 bits per pixel", "video source    2",
        "source index    3", "assembly type   7", "channel 1 (card 1)", "320 x 240",
        "brightness 1, contrast 2, hue 3, saturation 4", "left 5, right 6, top 7, bottom 8",
        "2 ROTATE_180: a half turn", "channel 2 (card 2)", "64 x 48",
        "1 ROTATE_CCW90: a quarter turn counter-clockwise"}) {
    EXPECT_NE(show.out.find(expected), std::string::npos) << expected << "\n" << show.out;
  }
}

struct XmlCase {
  const char* name;
  std::string xml;
  const char* warning;
};

class ShowCardConfigCases : public SettingsFolder, public ::testing::WithParamInterface<XmlCase> {};

// Every XML case must end with the warnings exit code and its expected text.
TEST_P(ShowCardConfigCases, WarnsAboutWhatTheLibraryCorrectsOrRefuses) {
  WriteFile(xml(), GetParam().xml);
  const Run show = Show();
  EXPECT_EQ(show.code, kExitWarnings) << show.out;
  EXPECT_NE(show.out.find(GetParam().warning), std::string::npos) << show.out;
}

// Saturation 300 is worked through in the text: its low 8 bits give 300 - 256 = 44; "Truncated"
// keeps only the first 80 characters, which ends inside CardParam and so is not well-formed.
const XmlCase kXmlCases[] = {
    {"FiveCaptures", ConfigXml(kCardParam, std::vector<std::string>(5, Capture())),
     "5 /Config/Capture elements found"},
    {"NoCapture", ConfigXml(kCardParam, {}), "no /Config/Capture element"},
    {"RotateSeven", ConfigXml(kCardParam, {Capture(kSize, kParam, kCrop, "7")}),
     "is 7, which is not 0 to 3"},
    {"NegativeCrop",
     ConfigXml(kCardParam,
               {Capture(kSize, kParam, "left=\"-3\" right=\"0\" top=\"0\" bottom=\"0\"")}),
     "negative margins (left=\"-3\")"},
    {"NonNumberAdjustment",
     ConfigXml(kCardParam,
               {Capture(kSize, "brightness=\"bright\" contrast=\"2\" hue=\"3\" saturation=\"4\"")}),
     "brightness=\"bright\""},
    {"CardTypeUnknown",
     ConfigXml("<CardType>qpx</CardType><VideoFormat>5</VideoFormat>", {Capture()}),
     "neither \"qp\" nor \"cg\""},
    {"FormatNine", ConfigXml("<CardType>cg</CardType><VideoFormat>9</VideoFormat>", {Capture()}),
     "VideoFormat is 9, outside 0 to 6"},
    {"SizeTooLarge", ConfigXml(kCardParam, {Capture("width=\"5000\" height=\"240\"")}),
     "ImageSize 5000 x 240 is outside 1 to 4096"},
    {"SizeMissing", ConfigXml(kCardParam, {"<Rotate>3</Rotate>"}), "ImageSize 0 x 0"},
    {"Saturation300",
     ConfigXml(kCardParam,
               {Capture(kSize, "brightness=\"1\" contrast=\"2\" hue=\"3\" saturation=\"300\"")}),
     "saturation is 300, outside 0 to 255: the card gets its low 8 bits, 44"},
    {"Truncated", ConfigXml(kCardParam, {Capture()}).substr(0, 80), "cannot use this file"},
    {"NotXml", "CardType=qp\n", "cannot use this file"},
};

INSTANTIATE_TEST_SUITE_P(Values, ShowCardConfigCases, ::testing::ValuesIn(kXmlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A camera count of 9 warns in the INI and no Capture warns in the XML; show totals them as two.
TEST_F(SettingsFolder, WarningsOfBothFilesAddUp) {
  CardParam param;
  param.cameraCount = 9;
  StoreCardParamFile(ini().string(), param);
  WriteFile(xml(), ConfigXml(kCardParam, {}));
  const Run show = Show();
  EXPECT_EQ(show.code, kExitWarnings);
  EXPECT_NE(show.out.find("2 warnings."), std::string::npos) << show.out;
}

}  // namespace

// ---- set ---------------------------------------------------------------------

namespace {

/// `text` with the first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // A missing `from` fails the test yet returns the text unchanged, so the comparison after it
  // still runs.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST_F(SettingsFolder, SetChangesOnlyTheNamedValuesAndKeepsEverythingElseByteForByte) {
  // Starts from the default files, then rewrites the INI with extras that set must keep.
  ASSERT_EQ(Init(folder_).code, kExitFine);
  // A file as the field keeps it: CRLF, comments, an entry of the user's own
  // (sections set apart by two blank lines, as the INI library writes them).
  const std::string gbkIni = ReadFile(ini());
  std::string windows;
  // Every \n gets a \r before it, turning the whole text, the added comment and foreign section
  // included, into CRLF lines.
  for (char c : "; \xD7\xA2\xCA\xCD\n\n\n" + gbkIni + "\n\n[other]\nmine=1\n") {  // ; 注释
    if (c == '\n') windows += '\r';
    windows += c;
  }
  WriteFile(ini(), windows);
  const std::string xmlBefore = ReadFile(xml());

  // Words run in order: a key by its UTF-8 name or field name sets the INI, `channel 2` turns
  // later words to that Capture, and `card` to the XML's card values; the upper-case CG must be
  // stored as cg.
  const Run set = Set({"视频格式=1", "cameraCount=4", "channel", "2", "rotate=1", "crop.left=12",
                       "card", "cardType=CG"});
  ASSERT_EQ(set.code, kExitFine) << set.err;
  EXPECT_NE(set.out.find("视频格式 (videoFormat): 5 -> 1"), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("channel 2 rotate: 0 -> 1"), std::string::npos) << set.out;

  // Only the two values' bytes may change; the CRLF ends, the comment and the [other] section must
  // come back byte for byte.
  std::string expectedIni =
      Replaced(windows, "\xCA\xD3\xC6\xB5\xB8\xF1\xCA\xBD=5", "\xCA\xD3\xC6\xB5\xB8\xF1\xCA\xBD=1");
  expectedIni = Replaced(expectedIni, "\xCA\xFD\xC1\xBF=2", "\xCA\xFD\xC1\xBF=4");
  EXPECT_EQ(ReadFile(ini()), expectedIni);

  // Replaced edits the first match only, so the sample's first `<Crop left="10"` and first
  // `<Rotate>0<` must belong to channel 2 for this expected text to hold.
  std::string expectedXml = Replaced(xmlBefore, "<CardType>qp<", "<CardType>cg<");
  expectedXml = Replaced(expectedXml, "<Crop left=\"10\"", "<Crop left=\"12\"");
  expectedXml = Replaced(expectedXml, "<Rotate>0<", "<Rotate>1<");
  EXPECT_EQ(ReadFile(xml()), expectedXml);
}

// Every case must fail, print its reason with the valid range where one exists, and leave both
// files byte for byte as they were.
TEST_F(SettingsFolder, SetRefusesBadWordsAndValuesWithTheValidRangeAndWritesNothing) {
  ASSERT_EQ(Init(folder_).code, kExitFine);
  const std::string iniBefore = ReadFile(ini());
  const std::string xmlBefore = ReadFile(xml());
  struct Case {
    std::vector<std::string> words;
    std::string said;
  };
  // The third case starts with a valid word, showing that one bad value stops the whole command
  // before anything is written.
  const Case cases[] = {
      {{"cameraCount=5"},
       "cameraCount: 5 is outside the valid range; it must be a whole number "
       "from 1 to 4"},
      {{"videoFormat=abc"}, "\"abc\" is not a whole number; it must be a whole number from 0 to 6"},
      {{"videoFormat=1", "brightness[0]=300"}, "brightness[0]: 300 is outside"},
      {{"vidoeFormat=1"}, "did you mean videoFormat?"},
      {{"视频各式=1"}, "did you mean 视频格式?"},
      {{"channel", "1", "rotation=1"}, "did you mean rotate?"},
      {{"channel", "1", "videoFormat=1"},
       "it is a card setting of CardConfig.xml: write `card "
       "videoFormat=...`"},
      {{"channel", "1", "rotate=4"}, "from 0 to 3"},
      {{"channel", "1", "crop.left=-1"}, "of at least 0"},
      {{"channel", "9", "rotate=1"}, "`channel` must be followed by the channel's number, 1 to 4"},
      {{"channel", "3", "rotate=1"}, "channel 3 does not exist"},
      {{"card", "cardType=xx"}, "neither qp nor cg"},
      {{"card", "videoSource=x"}, "\"x\" is not a whole number; it must be a whole number\n"},
      {{"rotate"}, "\"rotate\" is not NAME=VALUE"},
      {{"mergeWidth[1]=900"}, "do not fit the stitched picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    const Run set = Set(c.words);
    EXPECT_EQ(set.code, kExitError);
    EXPECT_NE(set.err.find(c.said), std::string::npos) << set.err;
    EXPECT_EQ(ReadFile(ini()), iniBefore);
    EXPECT_EQ(ReadFile(xml()), xmlBefore);
  }
}

TEST_F(SettingsFolder, SetRefusesAUtf8FileAndAMissingOneWithTheFix) {
  // A UTF-8 INI is refused with the conversion command to run, and the file keeps its text.
  WriteFile(ini(), "[采集卡设置]\n视频格式=1\n");
  Run set = Set({"videoFormat=2"});
  EXPECT_EQ(set.code, kExitError);
  EXPECT_NE(set.err.find("iconv -f UTF-8 -t GBK"), std::string::npos) << set.err;
  EXPECT_EQ(ReadFile(ini()), "[采集卡设置]\n视频格式=1\n");

  // With no INI, set points to `init` and does not create the file itself.
  fs::remove(ini());
  set = Set({"videoFormat=2"});
  EXPECT_EQ(set.code, kExitError);
  EXPECT_NE(set.err.find("vessaro-settings init"), std::string::npos) << set.err;
  EXPECT_FALSE(fs::exists(ini()));
}

TEST_F(SettingsFolder, SetNamesAFolderThatCannotBeWrittenAndKeepsEitherFile) {
  ASSERT_EQ(Init(folder_).code, kExitFine);
  const std::map<std::string, std::string> files = {{"CardSetting.ini", ReadFile(ini())},
                                                    {"CardConfig.xml", ReadFile(xml())}};
  const struct {
    const char* file;
    std::vector<std::string> words;
  } kCases[] = {{"CardSetting.ini", {"cameraCount=3"}},
                {"CardConfig.xml", {"channel", "1", "rotate=1"}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    // Makes the folder unwritable while holding these files; when that cannot be done the test is
    // skipped rather than failed.
    vessaro::testing::ReadOnlyFolder readOnly(folder_, files);
    if (!readOnly.ok()) GTEST_SKIP() << "root without the right to mount a tmpfs";
    const Run set = Set(c.words);
    EXPECT_EQ(set.code, kExitError);
    // The message has to give the folder, the system's reason for error(), and say that the file
    // was left as it was.
    const std::string said = "folder " + folder_.string() + " cannot be written (" +
                             std::strerror(readOnly.error()) + ")";
    EXPECT_NE(set.err.find(said), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("left as it was"), std::string::npos) << set.err;
    EXPECT_EQ(ReadFile(folder_ / c.file), files.at(c.file));
  }
}

TEST_F(SettingsFolder, SetTakesAFolderRelativeToTheCurrentOne) {
  // The INI library takes a relative name beside the program; the tool must
  // not hand it one.
  ASSERT_EQ(Init(folder_).code, kExitFine);
  const fs::path before = fs::current_path();
  // The folder is then given by its bare name only, relative to its parent.
  fs::current_path(folder_.parent_path());
  std::ostringstream out, err;
  const int code = SetSettings(folder_.filename(), {"cameraCount=3"}, out, err);
  // The old working folder is restored before the ASSERT, which would otherwise return and leave
  // later tests in the wrong folder.
  fs::current_path(before);
  ASSERT_EQ(code, kExitFine) << err.str();
  CardParam read;
  LoadCardParamFile(ini().string(), read, nullptr);
  EXPECT_EQ(read.cameraCount, 3);
}

// ---- channels: init --channels and add-channel ------------------------------

namespace {

/// The channels of a CardConfig.xml as generation 2 loads them, and what the
/// loader reported.
std::vector<ChannelSetting> LoadedChannels(const fs::path& file,
                                           std::vector<std::string>* notices = nullptr) {
  // Reads the file through the same loader the library uses, starting from a default CardConfig.
  CNodaris reader;
  EXPECT_TRUE(reader.OpenFile(file.string().c_str())) << file;
  std::vector<std::string> told;
  const CardConfig config = LoadCardConfig(reader, CardConfig{}, told);
  // The loader's notices are handed back only when the caller asked for them.
  if (notices != nullptr) *notices = told;
  return config.channelSettings;
}

/// What a channel the tools add holds.
void ExpectNewChannel(const ChannelSetting& channel) {
  EXPECT_EQ(channel.width, 768);
  EXPECT_EQ(channel.height, 576);
  EXPECT_EQ(channel.brightness, 128);
  EXPECT_EQ(channel.saturation, 128);
  // The crop margins must add up to 0.
  EXPECT_EQ(channel.cropLeft + channel.cropRight + channel.cropTop + channel.cropBottom, 0);
  EXPECT_EQ(channel.rotate, ROTATE_NONE);
}

}  // namespace

TEST_F(SettingsFolder, InitWritesAsManyChannelsAsAskedThatShowWithoutWarnings) {
  // The sample holds two channels; init keeps those and adds new ones after them.
  const std::vector<ChannelSetting> sample = LoadedChannels(VESSARO_SAMPLE_CARD_CONFIG);
  ASSERT_EQ(sample.size(), 2u);
  for (int count = 1; count <= 4; ++count) {
    SCOPED_TRACE(count);
    const fs::path target = folder_ / std::to_string(count);
    InitOptions options;
    options.channelCount = count;
    const Run init = Init(target, options);
    ASSERT_EQ(init.code, kExitFine) << init.err;
    const std::vector<ChannelSetting> channels = LoadedChannels(target / "CardConfig.xml");
    // Exactly the asked number of channels, 1 to 4, must load.
    ASSERT_EQ(channels.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (i < 2) {
        EXPECT_EQ(channels[i].cropLeft, sample[i].cropLeft) << "the sample's channel " << i + 1;
        EXPECT_EQ(channels[i].rotate, sample[i].rotate) << "the sample's channel " << i + 1;
      } else {
        ExpectNewChannel(channels[i]);
      }
    }
    // The loader and the check of names find nothing to say about it.
    std::ostringstream out, err;
    EXPECT_EQ(ShowSettings(target, out, err), kExitFine) << out.str() << err.str();
  }
  // Two channels is the sample's own count, so that file must equal the sample byte for byte.
  EXPECT_EQ(ReadFile(folder_ / "2" / "CardConfig.xml"), ReadFile(VESSARO_SAMPLE_CARD_CONFIG));
}

TEST_F(SettingsFolder, AddChannelAppendsOneLinedUpWithTheOthersAndKeepsTheRest) {
  // $1 starts the lines of the Capture's children, $2 the line of its end.
  const std::string added =
      "<Capture>$1<ImageSize width=\"768\" height=\"576\"/>"
      "$1<ImageParam brightness=\"128\" contrast=\"128\" hue=\"128\" saturation=\"128\"/>"
      "$1<Crop left=\"0\" right=\"0\" top=\"0\" bottom=\"0\"/>$1<Rotate>3</Rotate>$2</Capture>";
  // Builds the expected Capture with the children's indent in place of each $1 and the closing
  // indent in place of $2.
  auto capture = [&added](const std::string& inner, const std::string& outer) {
    std::string text = added;
    // at is assigned in the condition, so the loop replaces every $1 until none remains.
    for (size_t at; (at = text.find("$1")) != std::string::npos;) text.replace(at, 2, inner);
    return text.replace(text.find("$2"), 2, outer);
  };
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } kCases[] = {
      {"CRLF, tabs, a comment after",
       "<?xml version=\"1.0\"?>\r\n<Config>\r\n\t<Capture>\r\n\t\t<Rotate>1</Rotate>\r\n"
       "\t</Capture>\r\n\t<!-- mine -->\r\n</Config>\r\n",
       "<?xml version=\"1.0\"?>\r\n<Config>\r\n\t<Capture>\r\n\t\t<Rotate>1</Rotate>\r\n"
       "\t</Capture>\r\n\t" +
           capture("\r\n\t\t", "\r\n\t") + "\r\n\t<!-- mine -->\r\n</Config>\r\n"},
      {"no channel yet", "<Config>\n  <AssemblyType>0</AssemblyType>\n</Config>",
       "<Config>\n  <AssemblyType>0</AssemblyType>\n  " + capture("\n    ", "\n  ") +
           "\n</Config>"},
      {"an empty root", "<Config/>\n",
       "<Config>\n  " + capture("\n    ", "\n  ") + "\n</Config>\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(xml(), c.before);
    std::ostringstream said, told;
    ASSERT_EQ(AddChannel(folder_, said, told), kExitFine) << told.str();
    EXPECT_EQ(ReadFile(xml()), c.after);
    // The number in the message must equal the channel count after the add.
    EXPECT_NE(said.str().find("channel " + std::to_string(LoadedChannels(xml()).size()) +
                              " added: width=768 height=576"),
              std::string::npos)
        << said.str();
  }
}

TEST_F(SettingsFolder, AddChannelRefusesWithTheReasonAndWritesNothing) {
  InitOptions four;
  four.channelCount = 4;
  const struct {
    const char* name;
    std::string xml;  ///< the file before; empty for none
    std::string said;
  } kCases[] = {
      {"four already", "", "has 4 <Capture> elements already; the library drives at most 4"},
      {"no file", "", "vessaro-settings init"},
      {"not XML", "<Config><Capture></Config>", "is not well-formed XML"},
      {"another root", "<Settings/>", "has no <Config> root element"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    // The only case built by init, with four channels, so there is no room for a fifth.
    if (std::string(c.name) == "four already") {
      ASSERT_EQ(Init(folder_, four).code, kExitFine);
    } else {
      fs::create_directories(folder_);
      // The no-file case has an empty text, so no XML is written.
      if (!c.xml.empty()) WriteFile(xml(), c.xml);
    }
    // An absent file is recorded as empty, so the check below also catches a file being created.
    const std::string before = fs::exists(xml()) ? ReadFile(xml()) : "";
    std::ostringstream out, err;
    EXPECT_EQ(AddChannel(folder_, out, err), kExitError);
    EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
    EXPECT_EQ(fs::exists(xml()) ? ReadFile(xml()) : "", before);
  }
}

// ---- cards -------------------------------------------------------------------

// The listing of the simulator's cards: the input each generation selects,
// the current one and its signal, per card.
TEST(CardList, MarksTheInputEachGenerationSelectsTheCurrentOneAndItsSignal) {
  // Two simulated cards; card 1 is set through the SDK calls to input 3, which the listing must
  // then show as its current input.
  CGSimReset(2);
  HCG handle = 0;
  ASSERT_EQ(::BeginCGCard(1, &handle), CG_OK);
  ASSERT_EQ(::CGSetVideoSource(handle, 0, 3), CG_OK);
  ASSERT_EQ(::EndCGCard(handle), CG_OK);
  // The expected text shows card 2 with no signal on its current input 0.
  CGSimSetSignal(2, 0);
  struct Case {
    int source, index;
    const char* expected;  // in card 2's part of the listing
  } const cases[] = {
      {0, 3, "    3: Camera 3 (camera)          <- selected by generation 2\n"},
      {1, 2, "    2: Camera 2 (camera)          <- selected by generation 2\n"},
      {0, 1,
       "    1: Camera 1 (camera)          <- selected by generation 1, selected by "
       "generation 2\n"},
      {2, 0, "    generation 2's video source 2, index 0 names no input of this card\n"},
      {0, 4, "    generation 2's video source 0, index 4 names no input of this card\n"},
  };
  sdk::CardSdkKind kind;
  std::string problem;
  // The simulator is resolved by its short name; its calls serve every case below.
  const sdk::CardSdkCalls calls = sdk::ResolveCardSdk("sim", kind, problem);
  for (const Case& c : cases) {
    std::ostringstream out;
    ListCards(calls, "sim", {true, c.source, c.index, "DIR/CardConfig.xml", ""}, out);
    const std::string text = out.str();
    SCOPED_TRACE(text);
    // rfind with start 0 can only match at the start, so this checks the first line.
    EXPECT_EQ(text.rfind("Cards of the card SDK sim: 2\n", 0), 0u);
    EXPECT_NE(text.find("generation 2 selects video source " + std::to_string(c.source) +
                        ", index " + std::to_string(c.index) + " (DIR/CardConfig.xml)"),
              std::string::npos);
    const size_t card2 = text.find("\ncard 2: simulated\n");
    ASSERT_NE(card2, std::string::npos);
    // Split at card 2's header so each expectation is checked against one card only.
    const std::string first = text.substr(0, card2), second = text.substr(card2);
    EXPECT_NE(second.find(c.expected), std::string::npos);
    // Card 1 must show the input set above as current, with a signal on it.
    EXPECT_NE(first.find("    3: Camera 3 (camera)          <- current"), std::string::npos);
    EXPECT_NE(first.find("  signal: yes (input 3)\n"), std::string::npos);
    EXPECT_NE(second.find("    0: Camera 0 (camera)          <- current\n"), std::string::npos);
    EXPECT_NE(second.find("  signal: NO SIGNAL (no camera, or no lock) (input 0)\n"),
              std::string::npos);
    // Card 2 lists its format count, the size range and the formats the simulator offers.
    EXPECT_NE(second.find("  formats: 7\n    1x1 to 4096x4096:\n      YUV422 RGB888 RGB565 RGB555 "
                          "RGB8888 ALL8 LIMIT8\n"),
              std::string::npos);
  }
  // Four cards again for whatever runs after this test.
  CGSimReset(4);
}

TEST_F(SettingsFolder, CardsTakeGeneration2sInputFromTheFolderOrSayWhereItComesFrom) {
  CGSimReset(1);
  // Every listing here must succeed and print nothing on the error stream.
  auto cards = [](const fs::path& folder) {
    std::ostringstream out, err;
    const int code = ShowCards("sim", folder, out, err);
    EXPECT_EQ(code, kExitFine) << err.str();
    EXPECT_EQ(err.str(), "");
    return out.str();
  };
  // A folder without the XML still lists the cards but says which file is missing and how to write
  // it.
  EXPECT_NE(cards(folder_).find("generation 2 selects what its CardConfig.xml says, but there is "
                                "no " +
                                xml().string() + " (vessaro-settings init writes one)\n"),
            std::string::npos);
  std::ostringstream out, err;
  // A missing folder is an error, and nothing is listed.
  EXPECT_EQ(ShowCards("sim", folder_ / "missing", out, err), kExitError);
  EXPECT_EQ(err.str(), "vessaro-settings: " + (folder_ / "missing").string() +
                           " is no folder; give the folder that holds CardConfig.xml, or none.\n");
  EXPECT_EQ(out.str(), "");

  ASSERT_EQ(Init(folder_).code, kExitFine);
  // Card values set with `set` must reach the listing, both in the header and as the marked input.
  ASSERT_EQ(Set({"card", "videoSource=1", "sourceIndex=2"}).code, kExitFine);
  const std::string listed = cards(folder_);
  EXPECT_NE(listed.find("generation 2 selects video source 1, index 2 (" + xml().string() + ")"),
            std::string::npos)
      << listed;
  EXPECT_NE(listed.find("2: Camera 2 (camera)          <- selected by generation 2"),
            std::string::npos)
      << listed;

  // Without a folder, the working folder's file, as the libraries read theirs beside the program.
  const fs::path before = fs::current_path();
  // With no folder given, the XML is taken from the working folder and named by its bare file
  // name.
  fs::current_path(folder_);
  const std::string here = cards({});
  // Restored before the check, so a failure cannot leave later tests in the wrong folder.
  fs::current_path(before);
  EXPECT_NE(here.find("generation 2 selects video source 1, index 2 (CardConfig.xml)"),
            std::string::npos)
      << here;
  CGSimReset(4);
}

// A listing asked of an SDK that cannot be had says so; the libraries would
// fall back to the simulator, whose cards are not the ones asked for.
TEST(CardList, AVariableThatNamesNoSdkIsAnError) {
  // A value that names no SDK must make the listing fail rather than quietly use the simulator.
  ASSERT_EQ(setenv("VESSARO_CARD_SDK", "simulator", 1), 0);
  std::ostringstream out, err;
  const int code = ShowCards("", {}, out, err);
  // Removed right after the call, before any assertion can end the test, so no later test sees it.
  unsetenv("VESSARO_CARD_SDK");
  EXPECT_EQ(code, kExitError);
  EXPECT_EQ(err.str(),
            "vessaro-settings: VESSARO_CARD_SDK is \"simulator\", which names no card SDK (sim or "
            "v4l2). Set it to sim or v4l2, or give --sdk.\n");
  EXPECT_EQ(out.str(), "");
}
