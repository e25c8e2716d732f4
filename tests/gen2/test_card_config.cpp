// SPDX-License-Identifier: LGPL-2.1-or-later
// The generation-2 settings: CardConfig.xml read into the module-wide
// CardConfig, reloads, the values the loader corrects and reports, and the
// loader on a reader of its own, which leaves the library's state alone.
#include "CardConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CardConfigCheck.h"
#include "ChannelLimits.h"
#include "HostPath.h"
#include "MessageBox.h"
#include "TestFiles.h"
#include "TestSupport.h"

namespace vessaro {
namespace {

namespace fs = std::filesystem;
using testing::Message;
using testing::MessageRecorder;

// The module-wide state as the library's load left it, taken before main.
struct LoadState {
  // Numbers copied from the module-wide CardConfig; settingCount is the number of channel records
  // it holds.
  int32_t channelCount, crystalSelect, videoFormat, videoSource, sourceIndex, assemblyType;
  size_t settingCount;
};
LoadState TakeLoadState() {
  const CardConfig& c = TheCardConfig();
  return {c.channelCount, c.crystalSelect, c.videoFormat,           c.videoSource,
          c.sourceIndex,  c.assemblyType,  c.channelSettings.size()};
}
// Initialized during static initialization, before main and before any test loads a file, so
// AtLoadEveryNumberIsZero sees the state the library starts with.
const LoadState kAtLoad = TakeLoadState();

/// The texts of one Capture element; nullopt leaves the attribute or element out.
struct CaptureXml {
  // These defaults make a channel of 768 by 576 with no crop and Rotate 3, which the loader maps
  // to ROTATE_NONE.
  std::optional<std::string> width = "768", height = "576";
  std::optional<std::string> brightness = "128", contrast = "128", hue = "128", saturation = "128";
  std::optional<std::string> left = "0", right = "0", top = "0", bottom = "0";
  std::optional<std::string> rotate = "3";
};

/// The texts of a whole CardConfig.xml.
struct ConfigXml {
  // "qp" selects crystal 1, and two Capture elements give two channels, so ConfigXml{} loads as a
  // two-channel file with no warnings.
  std::optional<std::string> cardType = "qp";
  std::optional<std::string> videoFormat = "1", videoSource = "0", sourceIndex = "1";
  std::optional<std::string> assemblyType = "0";
  std::vector<CaptureXml> captures{CaptureXml{}, CaptureXml{}};

  std::string Text() const {
    std::ostringstream xml;
    // Both helpers write nothing for nullopt, so a test can leave out exactly one element or
    // attribute. A Capture whose rotate is unset, for instance, has no Rotate element at all.
    auto element = [&](const char* name, const std::optional<std::string>& text) {
      if (text) xml << "<" << name << ">" << *text << "</" << name << ">";
    };
    auto attribute = [&](const char* name, const std::optional<std::string>& text) {
      if (text) xml << " " << name << "=\"" << *text << "\"";
    };
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n  <CardParam>";
    element("CardType", cardType);
    element("VideoFormat", videoFormat);
    element("VideoSource", videoSource);
    element("SourceIndex", sourceIndex);
    xml << "</CardParam>\n  ";
    element("AssemblyType", assemblyType);
    xml << "\n";
    for (const CaptureXml& c : captures) {
      xml << "  <Capture>\n    <ImageSize";
      attribute("width", c.width);
      attribute("height", c.height);
      xml << "/>\n    <ImageParam";
      attribute("brightness", c.brightness);
      attribute("contrast", c.contrast);
      attribute("hue", c.hue);
      attribute("saturation", c.saturation);
      xml << "/>\n    <Crop";
      attribute("left", c.left);
      attribute("right", c.right);
      attribute("top", c.top);
      attribute("bottom", c.bottom);
      xml << "/>\n    ";
      element("Rotate", c.rotate);
      xml << "\n  </Capture>\n";
    }
    xml << "</Config>\n";
    return xml.str();
  }
};

/// `count` Capture elements whose widths are first, first + 1, ...
std::vector<CaptureXml> CapturesWithWidths(int count, int first) {
  // CapturesWithWidths(3, 100) gives widths 100, 101 and 102, with every other field at the
  // CaptureXml defaults.
  std::vector<CaptureXml> captures(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    captures[static_cast<size_t>(i)].width = std::to_string(first + i);
  return captures;
}

bool SameSetting(const ChannelSetting& a, const ChannelSetting& b) {
  // Compares all eleven fields; on a mismatch the tests print the fields one by one.
  return a.width == b.width && a.height == b.height && a.brightness == b.brightness &&
         a.contrast == b.contrast && a.hue == b.hue && a.saturation == b.saturation &&
         a.cropLeft == b.cropLeft && a.cropRight == b.cropRight && a.cropTop == b.cropTop &&
         a.cropBottom == b.cropBottom && a.rotate == b.rotate;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

/// Works on the real settings file beside the test program, as the capture
/// object does, and records every message box.
class CardConfigTest : public ::testing::Test {
 protected:
  static const CardConfig& config() { return TheCardConfig(); }
  static std::string FilePath() { return CardConfigFilePath(); }
  /// The file as messages print it: opened as "folder//CardConfig.xml",
  /// printed with one separator.
  static std::string PrintedPath() { return win32::HostExecutableDirectory() + "/CardConfig.xml"; }

  /// Writes the settings file. Every write gets a modification time of its
  /// own, a second after the one before, as edits by hand would: the file
  /// system's clock is too coarse to tell two writes in a row apart.
  static void WriteFile(const std::string& text) {
    {
      std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
      out << text;
    }
    // The stamp is static, so it keeps rising across every test in the program and no two writes
    // anywhere share a time. It starts from the clock's current time at the first write.
    static fs::file_time_type stamp = fs::file_time_type::clock::now();
    stamp += std::chrono::seconds(1);
    fs::last_write_time(FilePath(), stamp);
  }

  /// Opens the file and loads it, as the capture object's construction does.
  void OpenAndLoad(const ConfigXml& xml) { OpenAndLoadText(xml.Text()); }
  void OpenAndLoadText(const std::string& text) {
    WriteFile(text);
    std::string why;
    // OpenCardConfig answers false and puts the reason in `why`, which the failure message then
    // shows.
    ASSERT_TRUE(OpenCardConfig(why)) << why;
  }

  /// Edits the file and loads it again without opening it, as UpdateSetting does.
  void EditAndReload(const ConfigXml& xml) {
    WriteFile(xml.Text());
    // The reload posts its findings as message boxes, which the recorder collects for the checks
    // that follow.
    ReloadCardConfig();
  }

  std::vector<Message> Warnings() const { return recorder.withCaption(boundary::kCaptionSettings); }

  /// The one warning of the last load, which must name the file.
  std::string OnlyWarning() const {
    std::vector<Message> warnings = Warnings();
    // Every message is counted, not only the settings ones, so a message under another caption
    // also fails this check.
    EXPECT_EQ(recorder.messages().size(), 1u);
    if (warnings.size() != 1) {
      ADD_FAILURE() << warnings.size() << " warnings instead of one";
      // Returning an empty text makes the caller's Contains checks fail as well.
      return {};
    }
    EXPECT_TRUE(Contains(warnings[0].text, PrintedPath())) << warnings[0].text;
    return warnings[0].text;
  }

  void ExpectNoMessages() const {
    // Each message becomes a failure of its own, showing caption and text, so the report says what
    // was posted.
    for (const Message& m : recorder.messages()) ADD_FAILURE() << m.caption << ": " << m.text;
  }

  MessageRecorder recorder;
};

TEST_F(CardConfigTest, AtLoadEveryNumberIsZero) {
  EXPECT_EQ(kAtLoad.channelCount, 0);
  EXPECT_EQ(kAtLoad.crystalSelect, 0);
  EXPECT_EQ(kAtLoad.videoFormat, 0);
  EXPECT_EQ(kAtLoad.videoSource, 0);
  EXPECT_EQ(kAtLoad.sourceIndex, 0);
  EXPECT_EQ(kAtLoad.assemblyType, 0);
  EXPECT_EQ(kAtLoad.settingCount, 0u);
}

TEST_F(CardConfigTest, TheFileIsBesideTheHostExecutable) {
  // The stored path has two separators; PrintedPath is the same file with one.
  EXPECT_EQ(FilePath(), win32::HostExecutableDirectory() + "//CardConfig.xml");
}

TEST_F(CardConfigTest, LoadsEveryFieldIntoItsPlace) {
  ConfigXml xml;
  // Upper case still selects crystal 1.
  xml.cardType = "QP";
  xml.videoFormat = "5";
  xml.videoSource = "2";
  xml.sourceIndex = "3";
  xml.assemblyType = "9";
  // Fields are given in declaration order: width, height, brightness, contrast, hue, saturation,
  // then crop left, right, top, bottom, then rotate. Brightness 300 is kept with no warning;
  // Rotate 1 becomes ROTATE_CCW90 and 2 becomes ROTATE_180.
  xml.captures = {
      {"640", "480", "10", "20", "30", "40", "1", "2", "3", "4", "1"},
      {"320", "240", "300", "60", "70", "80", "5", "6", "7", "8", "2"},
  };
  OpenAndLoad(xml);

  EXPECT_EQ(config().channelCount, 2);
  EXPECT_EQ(config().crystalSelect, 1);
  EXPECT_EQ(config().videoFormat, 5);
  EXPECT_EQ(config().videoSource, 2);
  EXPECT_EQ(config().sourceIndex, 3);
  EXPECT_EQ(config().assemblyType, 9);
  ASSERT_EQ(config().channelSettings.size(), 2u);
  const ChannelSetting expected[] = {
      {640, 480, 10, 20, 30, 40, 1, 2, 3, 4, ROTATE_CCW90},
      {320, 240, 300, 60, 70, 80, 5, 6, 7, 8, ROTATE_180},
  };
  for (size_t i = 0; i < 2; ++i) {
    const ChannelSetting& s = config().channelSettings[i];
    SCOPED_TRACE("channel " + std::to_string(i));
    EXPECT_TRUE(SameSetting(s, expected[i]))
        << s.width << " " << s.height << " " << s.brightness << " " << s.contrast << " " << s.hue
        << " " << s.saturation << " " << s.cropLeft << " " << s.cropRight << " " << s.cropTop << " "
        << s.cropBottom << " " << s.rotate;
  }
  ExpectNoMessages();
}

TEST_F(CardConfigTest, CardTypeSelectsTheCrystalWhateverItsCase) {
  const std::pair<const char*, int> cases[] = {{"qp", 1}, {"QP", 1}, {"Qp", 1}, {"qP", 1},
                                               {"cg", 0}, {"CG", 0}, {"Cg", 0}};
  for (const auto& [cardType, crystal] : cases) {
    SCOPED_TRACE(cardType);
    ConfigXml before;
    // The load before sets the other crystal, so a value merely left over from earlier could not
    // pass the check.
    before.cardType = crystal == 1 ? "cg" : "qp";  // start from the other crystal
    OpenAndLoad(before);
    ConfigXml xml;
    xml.cardType = cardType;
    OpenAndLoad(xml);
    EXPECT_EQ(config().crystalSelect, crystal);
  }
  ExpectNoMessages();
}

TEST_F(CardConfigTest, AnyOtherCardTypeKeepsTheCrystalAndIsReported) {
  // Spaces around or inside the name, empty text, a prefix, a longer word and a missing element
  // are all rejected; only qp and cg, in any case, select a crystal.
  const std::optional<std::string> cardTypes[] = {"q", "qpx", " qp",  "qp ",
                                                  "",  "c g", "qpcg", std::nullopt};
  for (int previous : {0, 1}) {
    for (const std::optional<std::string>& cardType : cardTypes) {
      SCOPED_TRACE("card type " + (cardType ? "\"" + *cardType + "\"" : "missing") +
                   ", crystal before " + std::to_string(previous));
      ConfigXml before;
      before.cardType = previous == 1 ? "qp" : "cg";
      OpenAndLoad(before);
      recorder.clear();

      ConfigXml xml;
      xml.cardType = cardType;
      xml.captures = CapturesWithWidths(3, 100);
      OpenAndLoad(xml);
      EXPECT_EQ(config().crystalSelect, previous);
      EXPECT_EQ(config().channelCount, 3) << "the rest of the file is read as usual";
      std::string warning = OnlyWarning();
      EXPECT_TRUE(Contains(warning, "/Config/CardParam/CardType")) << warning;
      // For the missing element, value_or gives "", so the warning is expected to show an empty
      // quoted text.
      EXPECT_TRUE(Contains(warning, "\"" + cardType.value_or("") + "\"")) << warning;
      // The crystal stays as the load before left it: 0 after "cg", 1 after "qp".
      EXPECT_TRUE(Contains(warning, "stays " + std::to_string(previous))) << warning;
      recorder.clear();
    }
  }
}

TEST_F(CardConfigTest, NoCaptureElementGivesNoChannels) {
  OpenAndLoad(ConfigXml{});
  ASSERT_EQ(config().channelCount, 2);
  ConfigXml xml;
  xml.captures.clear();
  // A reload with no Capture at all clears the records instead of keeping the old two, and posts
  // no warning.
  EditAndReload(xml);
  EXPECT_EQ(config().channelCount, 0);
  EXPECT_TRUE(config().channelSettings.empty());
  ExpectNoMessages();
}

TEST_F(CardConfigTest, AReloadLeavesExactlyTheRecordsOfTheEditedFile) {
  ConfigXml xml;
  xml.captures = CapturesWithWidths(3, 100);
  OpenAndLoad(xml);
  ASSERT_EQ(config().channelSettings.size(), 3u);

  xml.captures = CapturesWithWidths(2, 400);  // the user removed a Capture
  EditAndReload(xml);
  EXPECT_EQ(config().channelCount, 2);
  ASSERT_EQ(config().channelSettings.size(), 2u);
  // The new records replace the old ones by position, so the first width is now 400 and the old
  // 100 is gone.
  EXPECT_EQ(config().channelSettings[0].width, 400);
  EXPECT_EQ(config().channelSettings[1].width, 401);

  ReloadCardConfig();  // unchanged file
  EXPECT_EQ(config().channelSettings.size(), 2u);

  // Growing from two to four channels works the same way; the fourth width is 500 + 3.
  xml.captures = CapturesWithWidths(4, 500);
  EditAndReload(xml);
  EXPECT_EQ(config().channelCount, 4);
  ASSERT_EQ(config().channelSettings.size(), 4u);
  EXPECT_EQ(config().channelSettings[3].width, 503);
  ExpectNoMessages();
}

struct RotateCase {
  std::optional<std::string> text;
  tagRotateType expected;
  const char* warningPart;  // null: no warning
};

TEST_F(CardConfigTest, RotateIsMappedAndValuesOutsideTheTurnsAreNotTurned) {
  // 0 to 3 map to ROTATE_CW90, ROTATE_CCW90, ROTATE_180 and ROTATE_NONE, and surrounding spaces
  // are ignored. A whole number outside 0 to 3 leaves the channel unturned (ROTATE_NONE) and is
  // warned of. Text that is not a number, or that overflows int, reads as 0 and so gives
  // ROTATE_CW90, also with a warning.
  const RotateCase cases[] = {
      {"0", ROTATE_CW90, nullptr},
      {"1", ROTATE_CCW90, nullptr},
      {"2", ROTATE_180, nullptr},
      {"3", ROTATE_NONE, nullptr},
      {" 2 ", ROTATE_180, nullptr},
      {std::nullopt, ROTATE_CW90, nullptr},  // left out: read as 0
      {"4", ROTATE_NONE, "is 4, which is not 0 to 3"},
      {"7", ROTATE_NONE, "is 7, which is not 0 to 3"},
      {"-1", ROTATE_NONE, "is -1, which is not 0 to 3"},
      {"2147483647", ROTATE_NONE, "is 2147483647"},
      {"x", ROTATE_CW90, "is \"x\", which is not a whole decimal number"},
      {"1.5", ROTATE_CW90, "is \"1.5\", which is not a whole decimal number"},
      {"99999999999", ROTATE_CW90, "is \"99999999999\""},
  };
  for (const RotateCase& c : cases) {
    SCOPED_TRACE("Rotate " + c.text.value_or("missing"));
    ConfigXml xml;
    xml.captures[0].rotate = "1";  // a bad value must not take over channel 0's turn
    xml.captures[1].rotate = c.text;
    OpenAndLoad(xml);
    ASSERT_EQ(config().channelSettings.size(), 2u);
    EXPECT_EQ(config().channelSettings[0].rotate, ROTATE_CCW90);
    EXPECT_EQ(config().channelSettings[1].rotate, c.expected);
    if (c.warningPart == nullptr) {
      ExpectNoMessages();
    } else {
      std::string warning = OnlyWarning();
      // Channels are counted from 1 in messages, and the element index counts Rotate elements
      // across the whole file.
      EXPECT_TRUE(Contains(warning, "Rotate of channel 2 (element 2 of /Config/Capture/Rotate)"))
          << warning;
      EXPECT_TRUE(Contains(warning, c.warningPart)) << warning;
    }
    // Cleared so each case's messages are judged alone; OpenAndLoad does not clear them.
    recorder.clear();
  }
}

TEST_F(CardConfigTest, MoreThanFourCapturesUseTheFirstFour) {
  ConfigXml xml;
  xml.captures = CapturesWithWidths(4, 101);
  OpenAndLoad(xml);
  EXPECT_EQ(config().channelCount, 4);
  ExpectNoMessages();

  xml.captures = CapturesWithWidths(5, 101);
  xml.captures[4].rotate = "9";  // in the ignored element: not read, not reported
  OpenAndLoad(xml);
  EXPECT_EQ(config().channelCount, 4);
  ASSERT_EQ(config().channelSettings.size(), 4u);
  for (int i = 0; i < kMaxChannels; ++i)
    EXPECT_EQ(config().channelSettings[static_cast<size_t>(i)].width, 101 + i);
  std::string warning = OnlyWarning();
  // The one warning is about the count alone; the fifth element's Rotate 9 adds nothing.
  EXPECT_TRUE(Contains(warning, "5 /Config/Capture elements")) << warning;
  EXPECT_TRUE(Contains(warning, "first 4 are used")) << warning;
}

TEST_F(CardConfigTest, NegativeCropMarginsAreKeptAndReported) {
  ConfigXml xml;
  xml.captures = CapturesWithWidths(3, 100);
  xml.captures[0].left = "-3";
  xml.captures[0].top = "-1";
  xml.captures[0].right = "5";
  // INT_MIN shows that the most negative int is read as it stands.
  xml.captures[2].bottom = "-2147483648";
  OpenAndLoad(xml);
  ASSERT_EQ(config().channelSettings.size(), 3u);
  EXPECT_EQ(config().channelSettings[0].cropLeft, -3);
  EXPECT_EQ(config().channelSettings[0].cropTop, -1);
  EXPECT_EQ(config().channelSettings[0].cropRight, 5);
  EXPECT_EQ(config().channelSettings[2].cropBottom, INT_MIN);

  std::vector<Message> warnings = Warnings();
  ASSERT_EQ(warnings.size(), 2u) << "one per Crop element with negative margins";
  EXPECT_TRUE(Contains(warnings[0].text, "Crop of channel 1")) << warnings[0].text;
  EXPECT_TRUE(Contains(warnings[0].text, "left=\"-3\", top=\"-1\"")) << warnings[0].text;
  // Only the negative margins are listed, so right="5" is left out.
  EXPECT_FALSE(Contains(warnings[0].text, "right")) << warnings[0].text;
  // The warning says such a margin counts as 0, yet the value stored is the one read.
  EXPECT_TRUE(Contains(warnings[0].text, "counts as 0")) << warnings[0].text;
  EXPECT_TRUE(Contains(warnings[1].text, "Crop of channel 3")) << warnings[1].text;
  EXPECT_TRUE(Contains(warnings[1].text, "bottom=\"-2147483648\"")) << warnings[1].text;
}

TEST_F(CardConfigTest, AssemblyTypeMayHoldAnyInteger) {
  OpenAndLoad(ConfigXml{});
  const std::vector<ChannelSetting> reference = config().channelSettings;
  // Both ends of the int range are accepted. The check compares text, so "-2147483648" must come
  // back exactly.
  for (const char* text : {"-2147483648", "-1", "0", "42", "2147483647"}) {
    SCOPED_TRACE(text);
    ConfigXml xml;
    xml.assemblyType = text;
    OpenAndLoad(xml);
    EXPECT_EQ(std::to_string(config().assemblyType), text);
    // The other fields and the records must match a load of the default file, which shows
    // AssemblyType affects nothing else.
    EXPECT_EQ(config().channelCount, 2);
    EXPECT_EQ(config().crystalSelect, 1);
    EXPECT_EQ(config().videoFormat, 1);
    EXPECT_EQ(config().videoSource, 0);
    EXPECT_EQ(config().sourceIndex, 1);
    ASSERT_EQ(config().channelSettings.size(), reference.size());
    for (size_t i = 0; i < reference.size(); ++i)
      EXPECT_TRUE(SameSetting(config().channelSettings[i], reference[i]));
  }
  ExpectNoMessages();
}

TEST_F(CardConfigTest, FormatsAndSizesAreKeptForTheChannelLayerToJudge) {
  ConfigXml xml;
  xml.videoFormat = "9";
  xml.captures = CapturesWithWidths(4, 0);
  // A width of 0, a negative width and a huge width are all stored as read, and the loader says
  // nothing about them.
  xml.captures[0].width = "0";
  xml.captures[1].width = "-5";
  xml.captures[2].width = "100000";
  // "640px" reads as 0 with no warning, unlike the non-numeric texts in the next test. A missing
  // height is also 0.
  xml.captures[3].width = "640px";
  xml.captures[3].height = std::nullopt;
  OpenAndLoad(xml);
  EXPECT_EQ(config().videoFormat, 9);
  ASSERT_EQ(config().channelSettings.size(), 4u);
  EXPECT_EQ(config().channelSettings[0].width, 0);
  EXPECT_EQ(config().channelSettings[1].width, -5);
  EXPECT_EQ(config().channelSettings[2].width, 100000);
  EXPECT_EQ(config().channelSettings[3].width, 0);
  EXPECT_EQ(config().channelSettings[3].height, 0);
  ExpectNoMessages();

  // A negative format is likewise kept without a warning.
  xml.videoFormat = "-1";
  OpenAndLoad(xml);
  EXPECT_EQ(config().videoFormat, -1);
  ExpectNoMessages();
}

TEST_F(CardConfigTest, TextsThatAreNotNumbersReadAsZeroAndAreReported) {
  ConfigXml xml;
  xml.videoSource = "two";
  xml.sourceIndex = std::nullopt;  // left out: 0, nothing to report
  xml.assemblyType = " ";          // blank: the same
  xml.captures[0].brightness = "high";
  // "1.5" counts as not a number. A missing saturation reads as 0 and is not reported.
  xml.captures[0].hue = "1.5";
  xml.captures[0].saturation = std::nullopt;
  xml.captures[1].left = "ten";
  OpenAndLoad(xml);
  EXPECT_EQ(config().videoSource, 0);
  EXPECT_EQ(config().sourceIndex, 0);
  EXPECT_EQ(config().assemblyType, 0);
  ASSERT_EQ(config().channelSettings.size(), 2u);
  EXPECT_EQ(config().channelSettings[0].brightness, 0);
  EXPECT_EQ(config().channelSettings[0].contrast, 128);
  EXPECT_EQ(config().channelSettings[0].hue, 0);
  EXPECT_EQ(config().channelSettings[0].saturation, 0);
  EXPECT_EQ(config().channelSettings[1].cropLeft, 0);

  std::vector<Message> warnings = Warnings();
  // Three warnings rather than five: one per element, listing all of its bad texts together, in
  // file order.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_TRUE(Contains(warnings[0].text, "/Config/CardParam/VideoSource is \"two\""))
      << warnings[0].text;
  EXPECT_TRUE(Contains(warnings[1].text, "ImageParam of channel 1")) << warnings[1].text;
  EXPECT_TRUE(Contains(warnings[1].text, "brightness=\"high\", hue=\"1.5\"")) << warnings[1].text;
  EXPECT_TRUE(Contains(warnings[2].text, "Crop of channel 2")) << warnings[2].text;
  EXPECT_TRUE(Contains(warnings[2].text, "left=\"ten\"")) << warnings[2].text;
  // Every warning says that 0 is used instead.
  for (const Message& m : warnings) EXPECT_TRUE(Contains(m.text, "0 is used")) << m.text;
}

TEST(CardConfigCheckTest, NamesUnknownElementsAndAttributesAndCapturesThatShiftChannels) {
  struct Case {
    const char* what;
    std::string xml;
    std::vector<std::string> expected;
  };
  // A complete Capture, placed after a faulty one in the cases below.
  const std::string head = "<?xml version=\"1.0\"?>\n<Config>\n";
  const std::string good =
      "  <Capture><ImageSize width=\"8\" height=\"8\"/><ImageParam/><Crop/>"
      "<Rotate>3</Rotate></Capture>\n";
  // CheckCardConfigText returns its notices as a list, each starting with the line it concerns; an
  // empty list means there is nothing to say. A Capture without Rotate is named only when another
  // Capture follows it, since only then do later channels take the wrong Rotate. For text that is
  // not well-formed the check says nothing and leaves the report to the reader.
  const Case cases[] = {
      {"the sample", testing::ReadFile(VESSARO_SAMPLE_CARD_CONFIG), {}},
      {"the test's own file", ConfigXml{}.Text(), {}},
      {"Rotation for Rotate",
       head +
           "  <Capture><ImageSize/><ImageParam/><Crop/>\n    <Rotation>1</Rotation>"
           "</Capture>\n" +
           good + "</Config>\n",
       {"line 4: element <Rotation> in <Capture> is not one the library reads, so it is not "
        "used; did you mean <Rotate>?",
        "line 3: the <Capture> of channel 1 has no <Rotate>. Channels take the Rotate elements "
        "in their order in the whole file, so channel 1 and the ones after it take the Rotate "
        "meant for the next channel; give every <Capture> exactly one"}},
      {"a misspelt attribute",
       head + "  <Capture><ImageSize widht=\"768\" height=\"576\"/><ImageParam/><Crop/>"
              "<Rotate>3</Rotate></Capture>\n</Config>\n",
       {"line 3: attribute widht of <ImageSize> is not one the library reads, so it is not "
        "used; did you mean width?"}},
      {"a misspelt card setting",
       head + "  <CardParam>\n    <VideoFormats>1</VideoFormats>\n  </CardParam>\n</Config>\n",
       {"line 4: element <VideoFormats> in <CardParam> is not one the library reads, so it is "
        "not used; did you mean <VideoFormat>?"}},
      {"a missing Rotate in the last Capture shifts nothing",
       head + good + "  <Capture><ImageSize/><ImageParam/><Crop/></Capture>\n</Config>\n",
       {}},
      {"another root",
       "<config/>\n",
       {"line 1: the root element is <config>, not <Config>, so nothing in the file is used; "
        "did you mean <Config>?"}},
      {"not well-formed: the reader says so", "<Config>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lists are compared whole, so order and wording both count.
    EXPECT_EQ(CheckCardConfigText(c.xml), c.expected);
  }
}

TEST_F(CardConfigTest, UnknownNamesGiveOneWarningPerLoadAndChangeNothingRead) {
  ConfigXml xml;
  xml.captures[0].rotate = std::nullopt;
  std::string text = xml.Text();
  // Replaces the 16 characters of "<ImageSize width" in channel 1's ImageSize, the first one in
  // the text, with a misspelt attribute.
  text.replace(text.find("<ImageSize width"), 16, "<ImageSize widht");  // channel 1's
  // Replacing zero characters inserts: a Rotation element goes into the first Capture, which has
  // no Rotate.
  text.replace(text.find("</Capture>"), 0, "<Rotation>1</Rotation>");
  OpenAndLoadText(text);
  // All three findings arrive in a single warning for the load.
  const std::string warning = OnlyWarning();
  for (const char* part : {"did you mean <Rotate>?", "did you mean width?",
                           "channel 1 and the ones after it take the Rotate meant for the next"}) {
    EXPECT_TRUE(Contains(warning, part)) << part << "\n" << warning;
  }
  // Read as before: channel 1 takes the only Rotate, channel 2 none.
  ASSERT_EQ(config().channelCount, 2);
  // The misspelt width is not read, so it is 0, as a missing one would be.
  EXPECT_EQ(config().channelSettings[0].width, 0);
  EXPECT_EQ(config().channelSettings[0].rotate, ROTATE_NONE);
  EXPECT_EQ(config().channelSettings[1].rotate, ROTATE_CW90);
}

// Four problems, four warnings: a card type matching neither name, five Capture elements, a
// negative crop and Rotate 8.
TEST_F(CardConfigTest, EveryLoadReportsItsProblemsOnce) {
  ConfigXml xml;
  xml.cardType = "xx";
  xml.captures = CapturesWithWidths(5, 100);
  xml.captures[1].left = "-1";
  xml.captures[2].rotate = "8";
  OpenAndLoad(xml);
  EXPECT_EQ(Warnings().size(), 4u);
  ReloadCardConfig();  // UpdateSetting with the file unchanged
  // The recorder keeps accumulating: the reload of an unchanged file reports the same four again,
  // for eight in all.
  EXPECT_EQ(Warnings().size(), 8u);
}

TEST_F(CardConfigTest, AnEditThatCannotBeReadKeepsTheSettingsReadBefore) {
  ConfigXml xml;
  xml.captures[1].rotate = "1";
  OpenAndLoad(xml);
  const std::vector<ChannelSetting> before = config().channelSettings;

  std::string text = ConfigXml{}.Text();
  // Half the text is not well-formed, so the reload fails and the records read before stay.
  // Channel 2 therefore keeps ROTATE_CCW90 rather than the default file's ROTATE_NONE.
  WriteFile(text.substr(0, text.size() / 2));  // saved half-way
  ReloadCardConfig();
  EXPECT_EQ(config().channelCount, 2);
  ASSERT_EQ(config().channelSettings.size(), 2u);
  EXPECT_EQ(config().channelSettings[1].rotate, ROTATE_CCW90);
  std::string warning = OnlyWarning();
  EXPECT_TRUE(Contains(warning, "cannot be read again")) << warning;
  EXPECT_TRUE(Contains(warning, "byte offset")) << warning;
  EXPECT_TRUE(Contains(warning, "read from it before are used")) << warning;
  recorder.clear();

  xml.captures = CapturesWithWidths(1, 320);
  EditAndReload(xml);  // the user finished the edit
  EXPECT_EQ(config().channelCount, 1);
  EXPECT_EQ(config().channelSettings[0].width, 320);
  ExpectNoMessages();

  // A removed file also leaves the records as they were; the warning carries the system's reason.
  ASSERT_EQ(std::remove(FilePath().c_str()), 0);
  ReloadCardConfig();
  EXPECT_EQ(config().channelCount, 1);
  EXPECT_TRUE(Contains(OnlyWarning(), "No such file or directory"));
}

TEST_F(CardConfigTest, LoadingWithTheReaderClosedChangesNothing) {
  OpenAndLoad(ConfigXml{});
  // With the file removed, OpenCardConfig fails. The reload after it finds nothing open, so it
  // neither changes the settings nor posts a message.
  std::remove(FilePath().c_str());
  std::string why;
  EXPECT_FALSE(OpenCardConfig(why));
  EXPECT_TRUE(Contains(why, PrintedPath())) << why;
  ReloadCardConfig();
  EXPECT_EQ(config().channelCount, 2);
  EXPECT_EQ(config().channelSettings.size(), 2u);
  ExpectNoMessages();
}

// The handler sees settings that are whole: messages come after the load.
int32_t gCountSeen = -1;
size_t gRecordsSeen = 0;
// Copies what TheCardConfig holds at the moment a message is posted.
void RecordStateAtMessage(const char*, const char*) {
  gCountSeen = TheCardConfig().channelCount;
  gRecordsSeen = TheCardConfig().channelSettings.size();
}

TEST_F(CardConfigTest, ReportsComeAfterTheLoadIsComplete) {
  ConfigXml xml;
  xml.captures.clear();
  // Starting from zero channels, a count of 3 seen at the message proves the new records were in
  // place before the Rotate 5 warning was posted.
  OpenAndLoad(xml);
  xml.captures = CapturesWithWidths(3, 100);
  xml.captures[0].rotate = "5";
  VessaroSetMessageHandler(&RecordStateAtMessage);
  EditAndReload(xml);
  EXPECT_EQ(gCountSeen, 3);
  EXPECT_EQ(gRecordsSeen, 3u);
}

TEST_F(CardConfigTest, TheLoaderReadsAnyFileIntoAValueOfItsOwnAndTouchesNoLibraryState) {
  ConfigXml inForce;
  inForce.captures = CapturesWithWidths(3, 100);
  OpenAndLoad(inForce);

  const std::string other = win32::HostExecutableDirectory() + "/other-CardConfig.xml";
  ConfigXml xml;
  xml.cardType = "xx";
  xml.videoFormat = "6";
  xml.captures = CapturesWithWidths(1, 640);
  xml.captures[0].rotate = "9";
  {
    std::ofstream out(other, std::ios::binary | std::ios::trunc);
    out << xml.Text();
  }
  // A reader owned by the test, opened on another file.
  CNodaris reader;
  ASSERT_TRUE(reader.OpenFile(other.c_str())) << reader.lastError();
  CardConfig before;
  before.crystalSelect = 1;
  std::vector<std::string> notices;
  // LoadCardConfig returns the new settings as a value and appends its findings to `notices`
  // instead of posting them, each prefixed with the file's path. Here the findings are the card
  // type and Rotate 9.
  const CardConfig loaded = LoadCardConfig(reader, before, notices);
  EXPECT_EQ(loaded.channelCount, 1);
  EXPECT_EQ(loaded.crystalSelect, 1) << "kept from `before`: the card type matches neither name";
  EXPECT_EQ(loaded.videoFormat, 6);
  ASSERT_EQ(loaded.channelSettings.size(), 1u);
  EXPECT_EQ(loaded.channelSettings[0].width, 640);
  // Rotate 9 is a whole number outside 0 to 3, so the channel is not turned.
  EXPECT_EQ(loaded.channelSettings[0].rotate, ROTATE_NONE);
  ASSERT_EQ(notices.size(), 2u);
  for (const std::string& notice : notices) EXPECT_EQ(notice.rfind(other + ": ", 0), 0u) << notice;
  ExpectNoMessages();

  // The settings in force and the reader the library opened are untouched.
  EXPECT_EQ(config().channelCount, 3);
  EXPECT_EQ(config().videoFormat, 1);
  ASSERT_EQ(config().channelSettings.size(), 3u);
  // The third record of the settings in force still has width 100 + 2.
  EXPECT_EQ(config().channelSettings[2].width, 102);
  ReloadCardConfig();
  EXPECT_EQ(config().channelCount, 3) << "the reload reads the library's own file";
  ExpectNoMessages();
  std::remove(other.c_str());
}

TEST_F(CardConfigTest, AFileThatCannotBeOpenedLeavesTheSettingsAndSaysWhy) {
  ConfigXml inForce;
  inForce.captures = CapturesWithWidths(2, 300);
  OpenAndLoad(inForce);

  // A FIFO in the file's place: refused at once, never waited on (the test
  // program's time limit catches a hang).
  std::remove(FilePath().c_str());
  ASSERT_EQ(::mkfifo(FilePath().c_str(), 0600), 0);
  std::string why;
  EXPECT_FALSE(OpenCardConfig(why));
  EXPECT_TRUE(Contains(why, PrintedPath() + ": it is a FIFO (named pipe), not a regular file"))
      << why;
  // The advice to run vessaro-settings init is given only for a missing file, not for a path of
  // the wrong kind.
  EXPECT_FALSE(Contains(why, "vessaro-settings init")) << why;
  std::remove(FilePath().c_str());

  // A missing file: the reason says how to make one; a broken one, where.
  EXPECT_FALSE(OpenCardConfig(why));
  EXPECT_TRUE(
      Contains(why, "Create it with: vessaro-settings init " + win32::HostExecutableDirectory()))
      << why;
  WriteFile("<Config>\n  <Capture>\n</Config>\n");
  EXPECT_FALSE(OpenCardConfig(why));
  // For a broken file, the reason gives the line and column where the XML goes wrong.
  EXPECT_TRUE(Contains(why, PrintedPath() + " is not well-formed XML (line 3, column 3)")) << why;
  std::remove(FilePath().c_str());

  // No /proc: the host executable's folder cannot be told, and the file is
  // not looked for anywhere else.
  win32::SetExecutableLinkForTesting(win32::HostExecutableDirectory() + "/no-proc/self/exe");
  EXPECT_FALSE(OpenCardConfig(why));
  // Reset straight away, before any check can fail, so later tests see the link as it was.
  win32::SetExecutableLinkForTesting("");
  EXPECT_TRUE(Contains(why,
                       "cannot find CardConfig.xml: the folder of the host executable "
                       "cannot be told"))
      << why;

  // None of the failed opens touched the settings loaded at the start.
  EXPECT_EQ(config().channelCount, 2);
  ASSERT_EQ(config().channelSettings.size(), 2u);
  EXPECT_EQ(config().channelSettings[1].width, 301);
  ReloadCardConfig();  // nothing is open: nothing changes
  EXPECT_EQ(config().channelCount, 2);
  ExpectNoMessages();
}

std::string ReadSample() { return testing::ReadFile(VESSARO_SAMPLE_CARD_CONFIG); }

TEST_F(CardConfigTest, TheSampleFileLoadsAsItsCommentsSay) {
  CNodaris direct;
  // Opening the sample directly first means a broken sample is reported with the reader's own
  // error before any load is tried.
  ASSERT_TRUE(direct.OpenFile(VESSARO_SAMPLE_CARD_CONFIG)) << direct.lastError();

  OpenAndLoadText(ReadSample());
  EXPECT_EQ(config().channelCount, 2);
  EXPECT_EQ(config().crystalSelect, 1);
  EXPECT_EQ(config().videoFormat, 1);
  EXPECT_EQ(config().videoSource, 0);
  EXPECT_EQ(config().sourceIndex, 1);
  EXPECT_EQ(config().assemblyType, 0);
  ASSERT_EQ(config().channelSettings.size(), 2u);
  const ChannelSetting expected[] = {
      {768, 576, 128, 128, 128, 128, 0, 0, 0, 0, ROTATE_NONE},
      {768, 576, 140, 128, 128, 110, 10, 10, 10, 10, ROTATE_CW90},
  };
  for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(SameSetting(config().channelSettings[i], expected[i]));
  ExpectNoMessages();
}

}  // namespace
}  // namespace vessaro
