// SPDX-License-Identifier: LGPL-2.1-or-later
// CNodaris: queries by path, numbers, missing data, malformed files, Refresh.
#include "Nodaris.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostPath.h"

namespace vessaro {
namespace {

namespace fs = std::filesystem;

// The document several tests share: three Capture elements whose Rotate texts are 3, 1 and 2 in
// document order, a second ImageSize with no height, a third whose width has blanks around it and
// whose Rotate is CDATA, and comments before the root and between elements that must not count as
// nodes. The truncation test cuts this exact text at every length up to the end of the root's end
// tag, so editing it changes that test's range too.
constexpr const char* kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a comment before the root -->
<Config>
  <CardParam>
    <CardType> Qp </CardType>
    <VideoFormat>1</VideoFormat>
    <VideoSource>
      2
    </VideoSource>
  </CardParam>
  <AssemblyType>-7</AssemblyType>
  <Capture>
    <ImageSize width="768" height="576"/>
    <Rotate>3</Rotate>
  </Capture>
  <Capture>
    <ImageSize width="640"/>
    <!-- comment between elements -->
    <Rotate>1</Rotate>
  </Capture>
  <Capture>
    <ImageSize width=" 320 " height="240"/>
    <Rotate><![CDATA[2]]></Rotate>
  </Capture>
</Config>
)";

/// Writes test files beside the test program. Every write gets a modification
/// time of its own, a second after the one before, as edits by hand would:
/// the file system's clock is too coarse to tell two writes in a row apart.
class NodarisTest : public ::testing::Test {
 protected:
  // Resolves a bare name through win32::HostFilePath; the tests compare reader.path() against this
  // same resolution, so both sides name the file the same way.
  static std::string PathOf(const std::string& name) { return win32::HostFilePath(name); }

  // Writes the bytes exactly as given, in binary mode with truncation, so no line ends are
  // translated and an earlier, longer file leaves nothing behind; returns the full path for
  // OpenFile.
  static std::string Write(const std::string& name, const std::string& content) {
    std::string path = PathOf(name);
    {
      // The stream is closed at the end of this block, before the time is set below, so flushing
      // the bytes cannot move the modification time past the stamp.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << content;
    }
    // One stamp shared by every call in the program, starting at the clock's present time on the
    // first call. Each call adds a second, so the first write gets now + 1 s and the second now +
    // 2 s: two writes in a row differ in time even when their sizes are equal, as the Refresh
    // tests need.
    static fs::file_time_type stamp = fs::file_time_type::clock::now();
    stamp += std::chrono::seconds(1);
    fs::last_write_time(path, stamp);
    return path;
  }

  // gtest makes a new fixture for each test, so every test starts with a reader that has opened
  // nothing, as ClosedReaderAnswersZero checks.
  CNodaris reader;
};

// A failed open prints lastError(), so a broken fixture shows its reason instead of a row of zero
// answers.
TEST_F(NodarisTest, AnswersCountsTextsIndexesAndAttributes) {
  ASSERT_TRUE(reader.OpenFile(Write("paths.xml", kConfig).c_str())) << reader.lastError();
  EXPECT_TRUE(reader.isOpen());
  EXPECT_EQ(reader.path(), PathOf("paths.xml"));

  // GetNodeCount counts every element the absolute path matches: the three Capture elements each
  // hold one Rotate, so both counts are 3.
  EXPECT_EQ(reader.GetNodeCount("/Config/Capture"), 3);
  EXPECT_EQ(reader.GetNodeCount("/Config/Capture/Rotate"), 3);
  EXPECT_EQ(reader.GetNodeCount("/Config/CardParam/CardType"), 1);
  EXPECT_EQ(reader.GetNodeCount("/Config/Nothing"), 0);
  EXPECT_EQ(reader.GetNodeCount("/Capture"), 0) << "paths are absolute from the root";

  // getXmlString hands back the text untrimmed, blanks included, while getXmlInt below accepts the
  // blanks and line ends around VideoSource's 2.
  EXPECT_EQ(reader.getXmlString("/Config/CardParam/CardType"), " Qp ") << "text as written";
  EXPECT_EQ(reader.getXmlInt("/Config/CardParam/VideoFormat"), 1);
  EXPECT_EQ(reader.getXmlInt("/Config/CardParam/VideoSource"), 2) << "blanks and line ends";
  EXPECT_EQ(reader.getXmlInt("/Config/AssemblyType"), -7);
  EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate"), 3) << "one-argument form: the first";

  const int rotates[] = {3, 1, 2};
  // The index is zero-based over all matches in document order: 0 gives 3, 1 gives 1 and 2 gives
  // 2.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate", i), rotates[i]);
  // Any index outside 0 to count - 1 answers 0; INT_MAX checks that the range test does not
  // overflow.
  EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate", 3), 0) << "past the last";
  EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate", -1), 0);
  EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate", INT_MAX), 0);

  // GetAttrInt picks the index-th matching element, then reads its attribute as a number; the
  // third width, " 320 ", is trimmed to 320.
  EXPECT_EQ(reader.GetAttrInt("/Config/Capture/ImageSize", "width", 0), 768);
  EXPECT_EQ(reader.GetAttrInt("/Config/Capture/ImageSize", "height", 0), 576);
  EXPECT_EQ(reader.GetAttrInt("/Config/Capture/ImageSize", "width", 1), 640);
  EXPECT_EQ(reader.GetAttrInt("/Config/Capture/ImageSize", "height", 1), 0) << "missing attribute";
  EXPECT_EQ(reader.GetAttrInt("/Config/Capture/ImageSize", "width", 2), 320);
  EXPECT_EQ(reader.GetAttrInt("/Config/Capture/ImageSize", "height", 2), 240);
  EXPECT_EQ(reader.GetAttrInt("/Config/Capture/ImageSize", "width", 3), 0) << "past the last";
  EXPECT_EQ(reader.GetAttrInt("/Config/Capture/ImageSize", "width", -1), 0);
  // A null attribute name answers 0 like a missing attribute.
  EXPECT_EQ(reader.GetAttrInt("/Config/Capture/ImageSize", nullptr, 0), 0);
  EXPECT_EQ(reader.GetAttrInt("/Config/Capture/Crop", "left", 0), 0) << "missing element";
}

// An element with no text or only blanks gives empty text and 0, the same as an element that is
// not there at all.
TEST_F(NodarisTest, MissingElementsGiveZeroAndEmptyText) {
  ASSERT_TRUE(
      reader.OpenFile(Write("missing.xml", "<Config><Empty/><Blank>  </Blank></Config>").c_str()));
  EXPECT_EQ(reader.getXmlString("/Config/CardParam/CardType"), "");
  EXPECT_EQ(reader.getXmlString("/Config/Empty"), "");
  EXPECT_EQ(reader.getXmlInt("/Config/Empty"), 0);
  EXPECT_EQ(reader.getXmlInt("/Config/Blank"), 0);
  EXPECT_EQ(reader.getXmlInt("/Config/None"), 0);
  EXPECT_EQ(reader.getXmlInt("/Config/None", 0), 0);
}

// The text is decoded, so a&amp;b reads as a&b; a parenthesised path with [2] picks the second T,
// counting from 1 as XPath does, and a path ending in /@n yields the attribute's value as text and
// as a number.
TEST_F(NodarisTest, TextsKeepEntitiesAndAttributePathsGiveValues) {
  ASSERT_TRUE(reader.OpenFile(
      Write("texts.xml", "<Config><T>a&amp;b</T><T>\xE5\x8D\xA1</T><I n=\"5\"/></Config>")
          .c_str()));
  EXPECT_EQ(reader.getXmlString("/Config/T"), "a&b") << "the first of two";
  EXPECT_EQ(reader.getXmlString("(/Config/T)[2]"), "\xE5\x8D\xA1") << "UTF-8 passes through";
  EXPECT_EQ(reader.getXmlString("/Config/I/@n"), "5");
  EXPECT_EQ(reader.getXmlInt("/Config/I/@n"), 5);
}

// Every value is read as an element text and as an attribute value.
struct NumberCase {
  // Written once as the text of a V element and once as the value of an A element's v attribute.
  const char* text;
  // What both getXmlInt and GetAttrInt must give; 0 stands for anything that is not a number.
  int expected;
};

// Accepted are blanks around one optional sign and decimal digits, within int range; anything else
// reads as 0. For example, "2147483648" is one past INT_MAX and gives 0, while "-2147483648" is
// INT_MIN and stands.
TEST_F(NodarisTest, OnlyWholeDecimalNumbersInIntRangeAreNumbers) {
  const NumberCase cases[] = {
      {"42", 42},
      {" 42 ", 42},
      {"\t7 ", 7},
      {"-5", -5},
      {"+5", 5},
      {"007", 7},
      {"0", 0},
      {"-0", 0},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999999", 0},
      {"abc", 0},
      {"4x", 0},
      {"x4", 0},
      {"1.5", 0},
      {"0x10", 0},
      {"1e3", 0},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"- 5", 0},
      {"1 2", 0},
      {"--1", 0},
  };
  // Each case adds one V and one A to the same root, so the i-th case is both the i-th V and the
  // i-th A, which the indexed queries below rely on.
  std::string xml = "<T>";
  for (const NumberCase& c : cases)
    xml += std::string("<V>") + c.text + "</V><A v=\"" + c.text + "\"/>";
  xml += "</T>";
  ASSERT_TRUE(reader.OpenFile(Write("numbers.xml", xml).c_str())) << reader.lastError();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string("text \"") + cases[i].text + "\"");
    // The index is the case's position, so each case is read by itself through the indexed forms.
    EXPECT_EQ(reader.getXmlInt("/T/V", static_cast<int>(i)), cases[i].expected);
    EXPECT_EQ(reader.GetAttrInt("/T/A", "v", static_cast<int>(i)), cases[i].expected);
  }
}

// Each path is a syntax error, yields something other than a node set (a count, a string, a sum),
// names an unknown variable or function, or is null or empty; every query must answer zero or
// empty text, and no exception may leave the reader.
TEST_F(NodarisTest, InvalidPathsAnswerZeroWithoutThrowing) {
  ASSERT_TRUE(reader.OpenFile(Write("xpath.xml", kConfig).c_str()));
  const char* paths[] = {nullptr,
                         "",
                         "/Config/[",
                         "///",
                         "/Config/Capture[",
                         "count(/Config)",
                         "$unknown",
                         "string(1)",
                         "1 + 1",
                         "/Config/@@x",
                         "unknown-function(/Config)"};
  for (const char* path : paths) {
    SCOPED_TRACE(path ? path : "(null)");
    EXPECT_NO_THROW({
      EXPECT_EQ(reader.GetNodeCount(path), 0);
      EXPECT_EQ(reader.getXmlString(path), "");
      EXPECT_EQ(reader.getXmlInt(path), 0);
      EXPECT_EQ(reader.getXmlInt(path, 0), 0);
      EXPECT_EQ(reader.GetAttrInt(path, "width", 0), 0);
    });
  }
}

// Without a successful OpenFile every query answers zero or empty text, and Refresh fails and
// leaves a reason in lastError().
TEST_F(NodarisTest, ClosedReaderAnswersZero) {
  EXPECT_FALSE(reader.isOpen());
  EXPECT_EQ(reader.path(), "");
  EXPECT_EQ(reader.GetNodeCount("/Config/Capture"), 0);
  EXPECT_EQ(reader.getXmlString("/Config/CardParam/CardType"), "");
  EXPECT_EQ(reader.getXmlInt("/Config/AssemblyType"), 0);
  EXPECT_EQ(reader.GetAttrInt("/Config/Capture/ImageSize", "width", 0), 0);
  EXPECT_FALSE(reader.Refresh());
  EXPECT_FALSE(reader.lastError().empty());
}

// One file that must not open, with the words the error text has to contain.
struct MalformedCase {
  const char* name;
  const char* content;
  const char* description;  // pugixml's words for the fault
};

// For each case the open must fail and leave the reader closed, and lastError() must name the
// file, the fault and its byte offset. All cases reuse one file name; Write's rising stamps keep
// each version apart.
TEST_F(NodarisTest, MalformedFilesFailToOpenAndSayWhereAndWhy) {
  const MalformedCase cases[] = {
      {"empty", "", "No document element found"},
      {"blank", "  \n", "No document element found"},
      {"text", "CardType=qp\n", "Text outside the root element"},
      {"comment only", "<!-- Config -->\n", "No document element found"},
      {"unclosed", "<Config><Capture>", "Start-end tags mismatch"},
      {"mismatch", "<Config><Capture></Config>", "Start-end tags mismatch"},
      {"attribute", "<Config><ImageSize width=768/></Config>", "Error parsing element attribute"},
      // Well-formedness that pugixml leaves to the application.
      {"two roots", "<Config/><Config/>", "More than one root element"},
      {"text after", "<Config/>\nCardType=qp\n", "Text outside the root element"},
      {"text before", "qp<Config/>", "Text outside the root element"},
      {"twice", "<Config><Capture><Crop left=\"1\" left=\"2\"/></Capture></Config>",
       "Attribute given twice in one element"},
      {"twice at root", "<Config a=\"1\" a=\"1\"/>", "Attribute given twice in one element"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write("malformed.xml", c.content);
    EXPECT_FALSE(reader.OpenFile(path.c_str()));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_NE(reader.lastError().find(path), std::string::npos) << reader.lastError();
    EXPECT_NE(reader.lastError().find(c.description), std::string::npos) << reader.lastError();
    EXPECT_NE(reader.lastError().find("byte offset"), std::string::npos) << reader.lastError();
  }
}

// Lines count from 1: the wrong end tag </Captur> sits on the third line.
TEST_F(NodarisTest, ParseErrorNamesTheLine) {
  std::string path = Write("line.xml", "<Config>\n  <Capture>\n  </Captur>\n</Config>\n");
  EXPECT_FALSE(reader.OpenFile(path.c_str()));
  EXPECT_NE(reader.lastError().find("line 3"), std::string::npos) << reader.lastError();
}

// rootEnd is the offset of the last "</Config>"; the loop runs from the empty file up to the cut
// that lacks only the final '>'. Opening the whole text afterwards shows the failures came from
// the cuts alone.
TEST_F(NodarisTest, EveryTruncationOfAGoodFileFailsToOpen) {
  std::string good = kConfig;
  size_t rootEnd = good.rfind("</Config>");
  // Cut anywhere before the root's end tag is complete: never well-formed.
  for (size_t length = 0; length < rootEnd + std::string("</Config>").size(); ++length) {
    std::string path = Write("truncated.xml", good.substr(0, length));
    // ASSERT stops at the first cut that opens, instead of reporting every later one.
    ASSERT_FALSE(reader.OpenFile(path.c_str())) << "cut after " << length << " bytes";
    ASSERT_NE(reader.lastError().find("byte offset"), std::string::npos) << reader.lastError();
  }
  EXPECT_TRUE(reader.OpenFile(Write("truncated.xml", good).c_str()));
}

// A missing file must fail with its path and the system's reason; a folder must be refused as not
// a regular file; null and empty names must fail with some reason.
TEST_F(NodarisTest, UnreadableFilesFailToOpenWithTheSystemsReason) {
  std::string missing = PathOf("no-such-file.xml");
  // Makes sure the file is absent; the result is not needed, since the file may not exist to begin
  // with.
  std::remove(missing.c_str());
  EXPECT_FALSE(reader.OpenFile(missing.c_str()));
  EXPECT_NE(reader.lastError().find(missing), std::string::npos);
  EXPECT_NE(reader.lastError().find("No such file or directory"), std::string::npos)
      << reader.lastError();

  std::string directory = win32::HostExecutableDirectory();
  EXPECT_FALSE(reader.OpenFile(directory.c_str()));
  EXPECT_NE(reader.lastError().find("not a regular file"), std::string::npos) << reader.lastError();

  EXPECT_FALSE(reader.OpenFile(nullptr));
  EXPECT_FALSE(reader.lastError().empty());
  EXPECT_FALSE(reader.OpenFile(""));
  EXPECT_FALSE(reader.lastError().empty());
}

TEST_F(NodarisTest, AFifoInTheFilesPlaceIsRefusedAtOnceAndNamed) {
  // Opened for a plain read, a FIFO without a writer would wait for ever; the
  // test program's time limit catches a hang.
  std::string fifo = PathOf("fifo.xml");
  std::remove(fifo.c_str());
  // mkfifo needs the name free, hence the remove before it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // A good file is open first, so the failed FIFO open is seen to close it.
  ASSERT_TRUE(reader.OpenFile(Write("good.xml", kConfig).c_str()));
  EXPECT_FALSE(reader.OpenFile(fifo.c_str()));
  EXPECT_FALSE(reader.isOpen());
  // The whole message is fixed: the path and the kind of file, with nothing else.
  EXPECT_EQ(reader.lastError(),
            "cannot read " + fifo + ": it is a FIFO (named pipe), not a regular file");

  // A file that becomes a FIFO between two loads: the document read before stays.
  std::string later = Write("later.xml", kConfig);
  // Refresh differs from OpenFile here: a reload that fails keeps the document and leaves the
  // reader open.
  ASSERT_TRUE(reader.OpenFile(later.c_str()));
  std::remove(later.c_str());
  ASSERT_EQ(::mkfifo(later.c_str(), 0600), 0);
  EXPECT_FALSE(reader.Refresh());
  EXPECT_NE(reader.lastError().find("FIFO"), std::string::npos) << reader.lastError();
  EXPECT_TRUE(reader.isOpen());
  EXPECT_EQ(reader.GetNodeCount("/Config/Capture"), 3) << "kConfig as read before";
  // Both FIFOs are removed so later runs can make them again.
  std::remove(fifo.c_str());
  std::remove(later.c_str());
}

// Opening a second file replaces the first; a failed open drops everything, unlike a failed
// Refresh.
TEST_F(NodarisTest, AFailedOpenClosesWhatWasOpen) {
  ASSERT_TRUE(reader.OpenFile(Write("first.xml", kConfig).c_str()));
  ASSERT_TRUE(reader.OpenFile(Write("second.xml", "<Config><Capture/></Config>").c_str()));
  EXPECT_EQ(reader.GetNodeCount("/Config/Capture"), 1) << "the second file replaces the first";
  EXPECT_EQ(reader.path(), PathOf("second.xml"));

  EXPECT_FALSE(reader.OpenFile(Write("broken.xml", "<Config>").c_str()));
  EXPECT_FALSE(reader.isOpen());
  EXPECT_EQ(reader.path(), "");
  EXPECT_EQ(reader.GetNodeCount("/Config/Capture"), 0);
  EXPECT_FALSE(reader.Refresh());
}

// For rotate values 0 to 9 every document has the same length, so Refresh cannot notice an edit by
// size.
std::string WithRotate(int rotate) {
  return "<Config><Capture><Rotate>" + std::to_string(rotate) + "</Rotate></Capture></Config>";
}

TEST_F(NodarisTest, RefreshTakesEditsAndKeepsTheOldDocumentOnABrokenOne) {
  std::string path = Write("refresh.xml", WithRotate(1));
  ASSERT_TRUE(reader.OpenFile(path.c_str()));

  // An unchanged file refreshes with success and keeps its contents.
  EXPECT_TRUE(reader.Refresh()) << "nothing changed";
  EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate"), 1);

  Write("refresh.xml", WithRotate(2));  // same size, new modification time
  EXPECT_TRUE(reader.Refresh()) << reader.lastError();
  EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate"), 2);

  // A half-saved file: the reload fails, and the reason names the path and the byte offset.
  Write("refresh.xml", WithRotate(2) + "<Capture>");  // half-saved
  EXPECT_FALSE(reader.Refresh());
  EXPECT_NE(reader.lastError().find(path), std::string::npos) << reader.lastError();
  EXPECT_NE(reader.lastError().find("byte offset"), std::string::npos) << reader.lastError();
  EXPECT_TRUE(reader.isOpen());
  EXPECT_EQ(reader.path(), path);
  EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate"), 2) << "the earlier contents stay";
  // A failed reload is not marked as done; the next Refresh reads the file again.
  EXPECT_FALSE(reader.Refresh()) << "still broken: tried again, fails again";

  Write("refresh.xml", WithRotate(0) + "\n<!-- fixed -->\n");
  EXPECT_TRUE(reader.Refresh()) << reader.lastError();
  EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate"), 0);
}

// The copy has the old time and, with WithRotate(3) the same length as WithRotate(1), the old
// size, so Refresh must notice the replacement without any change in time or size.
TEST_F(NodarisTest, RefreshSeesAFileReplacedByAnother) {
  std::string path = Write("replaced.xml", WithRotate(1));
  ASSERT_TRUE(reader.OpenFile(path.c_str()));
  auto stamp = fs::last_write_time(path);
  // An editor that saves a copy and renames it over the file, keeping the time.
  std::string copy = Write("replaced.xml.new", WithRotate(3));
  fs::last_write_time(copy, stamp);
  fs::rename(copy, path);
  EXPECT_TRUE(reader.Refresh()) << reader.lastError();
  EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate"), 3);
}

// A deleted file fails the reload with the system's reason and keeps the document; once the file
// is back, Refresh takes it.
TEST_F(NodarisTest, RefreshOfADeletedFileKeepsTheDocument) {
  std::string path = Write("deleted.xml", WithRotate(2));
  ASSERT_TRUE(reader.OpenFile(path.c_str()));
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_FALSE(reader.Refresh());
  EXPECT_NE(reader.lastError().find("No such file or directory"), std::string::npos)
      << reader.lastError();
  EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate"), 2);

  Write("deleted.xml", WithRotate(1));
  EXPECT_TRUE(reader.Refresh());
  EXPECT_EQ(reader.getXmlInt("/Config/Capture/Rotate"), 1);
}

}  // namespace
}  // namespace vessaro
