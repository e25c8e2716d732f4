// SPDX-License-Identifier: LGPL-2.1-or-later
// The check of a CardSetting.ini text: a file saved as UTF-8, and sections,
// keys and lines the library does not know, each with its line and the
// nearest known name. The texts are written here in UTF-8 and turned into
// GBK as the file holds them.
#include "CardSettingCheck.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace {

std::string ToGbk(const std::string& utf8) {
  iconv_t converter = ::iconv_open("CP936", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* outPos = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(::iconv(converter, &in, &inLeft, &outPos, &outLeft), static_cast<size_t>(-1));
  ::iconv_close(converter);
  out.resize(out.size() - outLeft);
  return out;
}

// The default file as SetCardParam writes it, in UTF-8.
const std::string kDefaultUtf8 =
    "[采集卡设置]\n连接摄像头数量=2\n采集图像尺寸_宽度=400\n采集图像尺寸_高度=300\n"
    "视频格式=5\n晶振频率=1\n\n[图像拼合设置]\n拼合宽度，1-2=0\n拼合宽度，2-3=0\n"
    "拼合宽度，3-4=0\n旋转方向=0\n\n[采集画面调整参数]\n1号摄像头亮度=128\n";

TEST(CardSettingCheckTest, FindsEachUnknownNameWithItsLineAndTheNearestKnownOne) {
  struct Case {
    const char* what;
    std::string utf8;                   // the file's text before it is made GBK
    std::vector<std::string> expected;  // the findings, in order
  };
  const Case cases[] = {
      {"the default file", kDefaultUtf8, {}},
      {"comments, blanks and CRLF",
       "; 注释\r\n\r\n[采集卡设置]\r\n  视频格式 = 1 \r\n# end\r\n",
       {}},
      {"a misspelt key",
       "[采集卡设置]\n视频各式=1\n",
       {"line 2: key 视频各式 in [采集卡设置] is not one the library reads, so it is not used; "
        "did you mean 视频格式?"}},
      {"a broken section header",
       "[采集卡设置]\n视频格式=1\n[图像拼合设置\n旋转方向=1\n",
       {"line 3: \"[图像拼合设置\" is not a section header (it lacks the closing \"]\"), so it "
        "is ignored and the keys after it count as keys of [采集卡设置]",
        "line 4: key 旋转方向 belongs in [图像拼合设置], not [采集卡设置], so it is not used"}},
      {"a misspelt section",
       "[图像拼和设置]\n旋转方向=1\n",
       {"line 1: section [图像拼和设置] is not one the library reads, so none of its keys are "
        "used; did you mean [图像拼合设置]?"}},
      {"a section of the user's own, near no known one",
       "[其他]\n版本=1.6\n",
       {"line 1: section [其他] is not one the library reads, so none of its keys are used"}},
      {"a key before any section and a line without '='",
       "视频格式=1\n[采集卡设置]\n视频格式 1\n",
       {"line 1: key 视频格式 comes before any [section], so it is not used",
        "line 3: \"视频格式 1\" is neither a [section], a key=value entry nor a comment, so it "
        "is ignored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vessaro::CardSettingCheck check = vessaro::CheckCardSettingText(ToGbk(c.utf8));
    EXPECT_FALSE(check.utf8);
    EXPECT_EQ(check.unknown, c.expected);
  }
}

TEST(CardSettingCheckTest, TellsAUtf8FileFromAGbkOne) {
  struct Case {
    const char* what;
    std::string text;
    bool utf8;
  };
  const std::string signature = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"converted to UTF-8", kDefaultUtf8, true},
      {"converted to UTF-8 with a byte order mark", signature + kDefaultUtf8, true},
      {"a byte order mark on ASCII only", signature + "[x]\ny=1\n", true},
      {"GBK", ToGbk(kDefaultUtf8), false},
      // GBK names with a UTF-8 comment pasted in: the names are what counts.
      {"GBK names, a UTF-8 comment", ToGbk("[采集卡设置]\n视频格式=1\n") + "; 注释\n", false},
      {"ASCII only", "[x]\ny=1\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vessaro::CardSettingCheck check = vessaro::CheckCardSettingText(c.text);
    EXPECT_EQ(check.utf8, c.utf8);
    if (c.utf8) {
      EXPECT_TRUE(check.unknown.empty()) << check.unknown.front();
    }
  }
}

TEST(CardSettingCheckTest, TheWarningNamesTheFixAndListsAtMostWhatItIsGiven) {
  vessaro::CardSettingCheck check;
  check.utf8 = true;
  check.unknown = {"line 1: a", "line 2: b", "line 3: c"};
  const std::string text = vessaro::DescribeCardSettingCheck("/opt/cam/CardSetting.ini", check, 2);
  EXPECT_NE(text.find("/opt/cam/CardSetting.ini is saved as UTF-8"), std::string::npos) << text;
  EXPECT_NE(text.find("iconv -f UTF-8 -t GBK '/opt/cam/CardSetting.ini'"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nline 2: b.\n... and 1 more (vessaro-settings show lists them all)."),
            std::string::npos)
      << text;
  EXPECT_EQ(vessaro::DescribeCardSettingCheck("/x", vessaro::CardSettingCheck{}, 8), "");
}

}  // namespace
