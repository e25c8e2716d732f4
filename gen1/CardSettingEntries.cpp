// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardSettingEntries.h"

namespace vessaro {
namespace {

// Section names, GBK (code page 936) bytes; the Unicode form beside each.
constexpr const char kCardSection[] = "\xB2\xC9\xBC\xAF\xBF\xA8\xC9\xE8\xD6\xC3";  // 采集卡设置
constexpr const char kMergeSection[] =
    "\xCD\xBC\xCF\xF1\xC6\xB4\xBA\xCF\xC9\xE8\xD6\xC3";  // 图像拼合设置
constexpr const char kAdjustSection[] =
    "\xB2\xC9\xBC\xAF\xBB\xAD\xC3\xE6\xB5\xF7\xD5\xFB\xB2\xCE\xCA\xFD";  // 采集画面调整参数

// What the stitching entries take: 0 or 1 (the crystal), 0 to 2 (no turn, a
// quarter clockwise, a quarter anticlockwise), a seam's column in a picture.
constexpr ValueRange kCrystalRange{0, 1};
constexpr ValueRange kTurnRange{0, 2};
constexpr ValueRange kSeamRange{0, kMaxFrameSide};

template <auto kField>
int32_t& field(CardParam& param) {
  return param.*kField;
}

template <auto kArray, size_t kIndex>
int32_t& element(CardParam& param) {
  return (param.*kArray)[kIndex];
}

}  // namespace

// Key names, GBK bytes with the Unicode form beside each; the comma of the
// seam keys is the full-width comma U+FF0C (A3 AC). The order is the order
// in which the file is read and written.
const std::array<CardSettingEntry, kCardSettingEntryCount> kCardSettingEntries = {{
    {kCardSection, "\xC1\xAC\xBD\xD3\xC9\xE3\xCF\xF1\xCD\xB7\xCA\xFD\xC1\xBF",  // 连接摄像头数量
     "cameraCount", &field<&CardParam::cameraCount>, kChannelCountRange},
    {kCardSection,
     "\xB2\xC9\xBC\xAF\xCD\xBC\xCF\xF1\xB3\xDF\xB4\xE7\x5F\xBF\xED\xB6\xC8",  // 采集图像尺寸_宽度
     "width", &field<&CardParam::width>, kFrameSideRange},
    {kCardSection,
     "\xB2\xC9\xBC\xAF\xCD\xBC\xCF\xF1\xB3\xDF\xB4\xE7\x5F\xB8\xDF\xB6\xC8",  // 采集图像尺寸_高度
     "height", &field<&CardParam::height>, kFrameSideRange},
    {kCardSection, "\xCA\xD3\xC6\xB5\xB8\xF1\xCA\xBD",  // 视频格式
     "videoFormat", &field<&CardParam::videoFormat>, kVideoFormatRange},
    {kCardSection, "\xBE\xA7\xD5\xF1\xC6\xB5\xC2\xCA",  // 晶振频率
     "crystalSelect", &field<&CardParam::crystalSelect>, kCrystalRange},
    {kMergeSection, "\xC6\xB4\xBA\xCF\xBF\xED\xB6\xC8\xA3\xAC\x31\x2D\x32",  // 拼合宽度，1-2
     "mergeWidth[1]", &element<&CardParam::mergeWidth, 1>, kSeamRange},
    {kMergeSection, "\xC6\xB4\xBA\xCF\xBF\xED\xB6\xC8\xA3\xAC\x32\x2D\x33",  // 拼合宽度，2-3
     "mergeWidth[2]", &element<&CardParam::mergeWidth, 2>, kSeamRange},
    {kMergeSection, "\xC6\xB4\xBA\xCF\xBF\xED\xB6\xC8\xA3\xAC\x33\x2D\x34",  // 拼合宽度，3-4
     "mergeWidth[3]", &element<&CardParam::mergeWidth, 3>, kSeamRange},
    {kMergeSection, "\xD0\xFD\xD7\xAA\xB7\xBD\xCF\xF2",  // 旋转方向
     "rotateDirection", &field<&CardParam::rotateDirection>, kTurnRange},
    {kAdjustSection, "\x31\xBA\xC5\xC9\xE3\xCF\xF1\xCD\xB7\xC1\xC1\xB6\xC8",  // 1号摄像头亮度
     "brightness[0]", &element<&CardParam::brightness, 0>, kAdjustmentRange},
    {kAdjustSection,
     "\x31\xBA\xC5\xC9\xE3\xCF\xF1\xCD\xB7\xB6\xD4\xB1\xC8\xB6\xC8",  // 1号摄像头对比度
     "contrast[0]", &element<&CardParam::contrast, 0>, kAdjustmentRange},
    {kAdjustSection, "\x32\xBA\xC5\xC9\xE3\xCF\xF1\xCD\xB7\xC1\xC1\xB6\xC8",  // 2号摄像头亮度
     "brightness[1]", &element<&CardParam::brightness, 1>, kAdjustmentRange},
    {kAdjustSection,
     "\x32\xBA\xC5\xC9\xE3\xCF\xF1\xCD\xB7\xB6\xD4\xB1\xC8\xB6\xC8",  // 2号摄像头对比度
     "contrast[1]", &element<&CardParam::contrast, 1>, kAdjustmentRange},
    {kAdjustSection, "\x33\xBA\xC5\xC9\xE3\xCF\xF1\xCD\xB7\xC1\xC1\xB6\xC8",  // 3号摄像头亮度
     "brightness[2]", &element<&CardParam::brightness, 2>, kAdjustmentRange},
    {kAdjustSection,
     "\x33\xBA\xC5\xC9\xE3\xCF\xF1\xCD\xB7\xB6\xD4\xB1\xC8\xB6\xC8",  // 3号摄像头对比度
     "contrast[2]", &element<&CardParam::contrast, 2>, kAdjustmentRange},
    {kAdjustSection, "\x34\xBA\xC5\xC9\xE3\xCF\xF1\xCD\xB7\xC1\xC1\xB6\xC8",  // 4号摄像头亮度
     "brightness[3]", &element<&CardParam::brightness, 3>, kAdjustmentRange},
    {kAdjustSection,
     "\x34\xBA\xC5\xC9\xE3\xCF\xF1\xCD\xB7\xB6\xD4\xB1\xC8\xB6\xC8",  // 4号摄像头对比度
     "contrast[3]", &element<&CardParam::contrast, 3>, kAdjustmentRange},
}};

}  // namespace vessaro
