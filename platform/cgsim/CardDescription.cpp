// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardDescription.h"

#include <cstdio>
#include <cstring>

#include "Formats.h"

namespace vessaro::cgsim {
namespace {

struct FormatText {
  int videoFormat;
  const char* code;
  const char* description;
};

// In tagVIDEO_FORMAT's order; the texts say what <vessaro/CGVideo.h> says.
constexpr FormatText kFormats[] = {
    {VIDEO_FORMAT_YUV422, "YUV422", "YUV 4:2:2, Y0 U Y1 V"},
    {VIDEO_FORMAT_RGB888, "RGB888", "24-bit B, G, R"},
    {VIDEO_FORMAT_RGB565, "RGB565", "16-bit RGB 5-6-5"},
    {VIDEO_FORMAT_RGB555, "RGB555", "15-bit RGB 5-5-5"},
    {VIDEO_FORMAT_RGB8888, "RGB8888", "32-bit B, G, R, 0"},
    {VIDEO_FORMAT_ALL8, "ALL8", "8-bit grey, full range"},
    {VIDEO_FORMAT_LIMIT8, "LIMIT8", "8-bit grey, 16-235"},
};

template <size_t Size>
void CopyText(char (&to)[Size], const char* text) {
  // The array size is deduced from the destination, so the copy is cut to Size - 1 characters and
  // ends with a terminator.
  std::snprintf(to, Size, "%s", text);
}

}  // namespace

void DescribeSimulatedCard(int number, int videoSource, int sourceIndex, bool signal,
                           tagCG_CARD_INFO& info) {
  // Everything is zeroed first, so any field not set below reads 0.
  std::memset(&info, 0, sizeof info);
  info.cardNumber = number;
  CopyText(info.device, "simulated");
  std::snprintf(info.cardName, sizeof info.cardName, "simulated card %d", number);
  CopyText(info.driver, "cgsim");
  CopyText(info.bus, "cgsim");

  // Every card lists the same inputs, and count and total are equal because all of them are
  // listed.
  info.inputCount = info.inputTotal = kSimulatedInputs;
  for (int input = 0; input < kSimulatedInputs; ++input) {
    std::snprintf(info.inputs[input].name, sizeof info.inputs[input].name, "Camera %d", input);
    info.inputs[input].type = CG_INPUT_CAMERA;
    info.inputs[input].typeIndex = input;
  }
  // Reports the input that the last programmed source and index select, or -1 when they match none
  // of the four.
  info.currentInput = CGInputOfSource(&info, videoSource, sourceIndex);
  info.signal = signal ? 1 : 0;  // the simulator's signal is the card's, whatever the input

  for (const FormatText& format : kFormats) {
    // formatCount grows with each row, so after the loop it equals the table length: seven.
    tagCG_FORMAT_INFO& entry = info.formats[info.formatCount++];
    CopyText(entry.code, format.code);
    CopyText(entry.description, format.description);
    entry.videoFormat = format.videoFormat;
    entry.sizeCount = 1;
    // Each format gets exactly one size range: any width and height from 1 to kMaxWindowSide.
    entry.sizes[0] = {1, kMaxWindowSide, 1, 1, kMaxWindowSide, 1};
  }
  // All formats are listed, so the total equals the count.
  info.formatTotal = info.formatCount;
}

}  // namespace vessaro::cgsim
