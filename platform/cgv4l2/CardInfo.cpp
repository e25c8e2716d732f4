// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FrameConverter.h"

namespace vessaro::cgv4l2 {
namespace {

// A device's text (not necessarily NUL-terminated in its array) into the record.
template <size_t To, size_t From>
void CopyText(char (&to)[To], const uint8_t (&from)[From]) {
  // strnlen stops at From, so a device array filled to its end without a NUL is never read past;
  // keeping at most To - 1 bytes leaves room for the terminator, e.g. 32 letters into a 16-byte
  // field become 15 letters and a NUL.
  const size_t length = strnlen(reinterpret_cast<const char*>(from), From);
  const size_t kept = std::min(length, To - 1);
  std::memcpy(to, from, kept);
  to[kept] = '\0';
}

template <size_t To>
void CopyText(char (&to)[To], const std::string& from) {
  // snprintf cuts the text to To - 1 characters and always terminates it.
  std::snprintf(to, To, "%s", from.c_str());
}

}  // namespace

int InputTypeOf(uint32_t v4l2Type) {
  switch (v4l2Type) {
    case V4L2_INPUT_TYPE_CAMERA:
      return CG_INPUT_CAMERA;
    case V4L2_INPUT_TYPE_TUNER:
      return CG_INPUT_TUNER;
    default:
      return CG_INPUT_OTHER;
  }
}

int SignalOf(uint32_t status) {
  // Either flag alone means no signal; a status of 0, which a driver that reports nothing leaves,
  // gives 1.
  return (status & (V4L2_IN_ST_NO_SIGNAL | V4L2_IN_ST_NO_H_LOCK)) == 0 ? 1 : 0;
}

std::string FourccText(uint32_t pixelFormat) {
  std::string text;
  // Bytes are taken lowest first, which is the FourCC's character order; the 0x7f mask drops bit
  // 31 from the last byte, and that bit is reported as "-BE" below.
  for (int shift = 0; shift < 32; shift += 8) {
    const char c = static_cast<char>((pixelFormat >> shift) & 0x7f);
    text += c >= 0x20 && c < 0x7f ? c : '.';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();  // "Y16 " is Y16
  if (pixelFormat & (1u << 31)) text += "-BE";
  return text;
}

int VideoFormatOf(uint32_t pixelFormat) {
  // A zero pixelFormat never matches, whatever NativePixelFormat returns for a format.
  for (int format = VIDEO_FORMAT_YUV422; format <= VIDEO_FORMAT_LIMIT8; ++format) {
    if (pixelFormat != 0 && NativePixelFormat(format) == pixelFormat) return format;
  }
  return -1;
}

tagCG_FRAME_SIZES FrameSizesOf(const v4l2_frmsizeenum& size) {
  // Clamped so that a size above INT32_MAX does not turn negative in the record's int32_t fields.
  auto value = [](uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, INT32_MAX)); };
  if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
    const int32_t w = value(size.discrete.width), h = value(size.discrete.height);
    // Fields go min, max, step for the width, then the same for the height; a discrete 640x480
    // gives {640, 640, 0, 480, 480, 0}.
    return {w, w, 0, h, h, 0};
  }
  const v4l2_frmsize_stepwise& s = size.stepwise;
  // A continuous range reports steps of 1, whatever the driver left in its step fields.
  const bool continuous = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS;
  return {value(s.min_width),  value(s.max_width),  continuous ? 1 : value(s.step_width),
          value(s.min_height), value(s.max_height), continuous ? 1 : value(s.step_height)};
}

void DescribeCard(int cardNumber, const DeviceAnswers& answers, tagCG_CARD_INFO& info) {
  // Zeroing first makes every count start at 0 and every text start empty.
  std::memset(&info, 0, sizeof info);
  info.cardNumber = cardNumber;
  CopyText(info.device, answers.device);
  CopyText(info.cardName, answers.capability.card);
  CopyText(info.driver, answers.capability.driver);
  CopyText(info.bus, answers.capability.bus_info);

  info.inputTotal = static_cast<int32_t>(answers.inputs.size());
  int typeCounts[3] = {0, 0, 0};
  for (const v4l2_input& input : answers.inputs) {
    const int type = InputTypeOf(input.type);
    // typeIndex numbers inputs within their type in enumeration order, so a second camera gets 1;
    // CG_INPUT_OTHER inputs get -1 and advance no count.
    const int typeIndex = type == CG_INPUT_OTHER ? -1 : typeCounts[type]++;
    // Inputs beyond CG_INFO_MAX_INPUTS show only in inputTotal.
    if (info.inputCount == CG_INFO_MAX_INPUTS) continue;
    tagCG_INPUT_INFO& entry = info.inputs[info.inputCount++];
    CopyText(entry.name, input.name);
    entry.type = type;
    entry.typeIndex = typeIndex;
  }
  // currentInput is -1 when G_INPUT failed, and it may name no listed input; either case gives -1
  // for both the input and the signal.
  const bool known =
      answers.currentInput >= 0 && answers.currentInput < static_cast<int>(answers.inputs.size());
  info.currentInput = known ? answers.currentInput : -1;
  info.signal = known ? SignalOf(answers.inputs[answers.currentInput].status) : -1;

  info.formatTotal = static_cast<int32_t>(answers.formats.size());
  for (const FormatAnswer& format : answers.formats) {
    // formatTotal keeps the full count while formatCount stops at the record's capacity.
    if (info.formatCount == CG_INFO_MAX_FORMATS) break;
    tagCG_FORMAT_INFO& entry = info.formats[info.formatCount++];
    CopyText(entry.code, FourccText(format.description.pixelformat));
    CopyText(entry.description, format.description.description);
    entry.videoFormat = VideoFormatOf(format.description.pixelformat);
    for (const v4l2_frmsizeenum& size : format.sizes) {
      if (entry.sizeCount == CG_INFO_MAX_SIZES) break;
      entry.sizes[entry.sizeCount++] = FrameSizesOf(size);
    }
  }
}

}  // namespace vessaro::cgv4l2
