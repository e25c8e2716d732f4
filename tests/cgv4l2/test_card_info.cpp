// SPDX-License-Identifier: LGPL-2.1-or-later
// CGGetCardInfo over V4L2 without a device: a device's answers made into
// the SDK's record, and the record's input rule against the SDK's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CardInfo.h"
#include "Mapping.h"

namespace vessaro::cgv4l2 {
namespace {

// The expected texts show the FourCC rules: trailing spaces are dropped, the big-endian flag
// becomes "-BE", and a zero code prints as dots; only YUYV, BGR3 and RGBP have an SDK video
// format, every other code gives -1.
TEST(CardInfoRules, FourccTypesSignalsAndFormats) {
  const struct {
    uint32_t pixelFormat;
    const char* text;
    int videoFormat;
  } formats[] = {
      {V4L2_PIX_FMT_YUYV, "YUYV", VIDEO_FORMAT_YUV422},
      {V4L2_PIX_FMT_BGR24, "BGR3", VIDEO_FORMAT_RGB888},
      {V4L2_PIX_FMT_RGB565, "RGBP", VIDEO_FORMAT_RGB565},
      {V4L2_PIX_FMT_RGB24, "RGB3", -1},
      {V4L2_PIX_FMT_GREY, "GREY", -1},
      {V4L2_PIX_FMT_Y16, "Y16", -1},  // "Y16 ": the padding goes
      {V4L2_PIX_FMT_Y16_BE, "Y16-BE", -1},
      {0, "....", -1},
  };
  for (const auto& f : formats) {
    EXPECT_EQ(FourccText(f.pixelFormat), f.text) << f.text;
    EXPECT_EQ(VideoFormatOf(f.pixelFormat), f.videoFormat) << f.text;
  }

  const struct {
    uint32_t v4l2Type;
    int type;
  } types[] = {{V4L2_INPUT_TYPE_TUNER, CG_INPUT_TUNER},
               {V4L2_INPUT_TYPE_CAMERA, CG_INPUT_CAMERA},
               {V4L2_INPUT_TYPE_TOUCH, CG_INPUT_OTHER},
               {99, CG_INPUT_OTHER}};
  // Any type other than tuner or camera, including the unknown 99, maps to CG_INPUT_OTHER.
  for (const auto& t : types) EXPECT_EQ(InputTypeOf(t.v4l2Type), t.type) << t.v4l2Type;

  const struct {
    uint32_t status;
    int signal;
  } signals[] = {{0, 1},
                 {V4L2_IN_ST_NO_SIGNAL, 0},
                 {V4L2_IN_ST_NO_H_LOCK, 0},
                 {V4L2_IN_ST_NO_POWER | V4L2_IN_ST_NO_SIGNAL, 0},
                 {V4L2_IN_ST_NO_COLOR, 1},  // a black-and-white camera still gives a picture
                 {V4L2_IN_ST_COLOR_KILL, 1}};
  // Only NO_SIGNAL and NO_H_LOCK clear the signal; colour flags leave it at 1.
  for (const auto& s : signals) EXPECT_EQ(SignalOf(s.status), s.signal) << s.status;
}

// A discrete size becomes a range with min equal to max and step 0. A stepwise one is copied field
// by field (min, max and step for width, then for height). A continuous one keeps its bounds but
// takes step 1.
TEST(CardInfoRules, FrameSizesOfEachKind) {
  v4l2_frmsizeenum discrete{};
  discrete.type = V4L2_FRMSIZE_TYPE_DISCRETE;
  discrete.discrete = {640, 480};
  v4l2_frmsizeenum stepwise{};
  stepwise.type = V4L2_FRMSIZE_TYPE_STEPWISE;
  stepwise.stepwise = {48, 2000, 2, 32, 2000, 4};
  // The copy differs from stepwise only in its type, so the steps 2 and 4 turning into 1 comes
  // from the type alone.
  v4l2_frmsizeenum continuous = stepwise;
  continuous.type = V4L2_FRMSIZE_TYPE_CONTINUOUS;
  const struct {
    v4l2_frmsizeenum answer;
    tagCG_FRAME_SIZES sizes;
  } cases[] = {{discrete, {640, 640, 0, 480, 480, 0}},
               {stepwise, {48, 2000, 2, 32, 2000, 4}},
               {continuous, {48, 2000, 1, 32, 2000, 1}}};
  for (const auto& c : cases) {
    const tagCG_FRAME_SIZES s = FrameSizesOf(c.answer);
    // Comparing all six fields as vectors shows every field in a single failure message.
    EXPECT_EQ(std::vector<int>(
                  {s.minWidth, s.maxWidth, s.stepWidth, s.minHeight, s.maxHeight, s.stepHeight}),
              std::vector<int>({c.sizes.minWidth, c.sizes.maxWidth, c.sizes.stepWidth,
                                c.sizes.minHeight, c.sizes.maxHeight, c.sizes.stepHeight}))
        << c.answer.type;
  }
}

v4l2_input Input(const char* name, uint32_t type, uint32_t status = 0) {
  v4l2_input input{};
  // Names shorter than the field are NUL-padded by strncpy.
  std::strncpy(reinterpret_cast<char*>(input.name), name, sizeof input.name);
  input.type = type;
  input.status = status;
  return input;
}

// The record's rule (CGInputOfSource) selects what CGSetVideoSource selects
// (InputNumber), for every source and index, on cards of mixed inputs.
TEST(DescribeCard, InputsSelectLikeCGSetVideoSource) {
  // The cards mix tuners, cameras and another type in varying orders; the empty card has no inputs
  // at all.
  const std::vector<std::vector<uint32_t>> cards = {
      {V4L2_INPUT_TYPE_TUNER, V4L2_INPUT_TYPE_CAMERA, V4L2_INPUT_TYPE_CAMERA},
      {V4L2_INPUT_TYPE_CAMERA, V4L2_INPUT_TYPE_TOUCH, V4L2_INPUT_TYPE_TUNER, V4L2_INPUT_TYPE_CAMERA,
       V4L2_INPUT_TYPE_TUNER},
      {},
  };
  for (const std::vector<uint32_t>& types : cards) {
    DeviceAnswers answers;
    for (uint32_t type : types) answers.inputs.push_back(Input("in", type));
    tagCG_CARD_INFO info;
    DescribeCard(1, answers, info);
    ASSERT_EQ(info.inputCount, static_cast<int>(types.size()));
    // Sources and indexes reach one below zero and past each card's counts, so out-of-range
    // requests must fail the same way as in InputNumber.
    for (int source = -1; source <= 3; ++source) {
      for (int index = -1; index <= 5; ++index) {
        EXPECT_EQ(CGInputOfSource(&info, source, index), InputNumber(source, index, types))
            << "source " << source << ", index " << index << " on " << types.size() << " inputs";
      }
    }
  }
}

TEST(DescribeCard, TellsTheCurrentInputItsSignalAndCutsWhatDoesNotFit) {
  DeviceAnswers answers;
  answers.device = "/dev/video7";
  const char card[] = "a card name of thirty-two chars!";  // fills QUERYCAP's field, no NUL
  // The field is exactly 32 bytes, so the expected cardName shows the record adds the terminator
  // QUERYCAP leaves out.
  static_assert(sizeof card - 1 == sizeof answers.capability.card);
  std::memcpy(answers.capability.card, card, sizeof answers.capability.card);
  std::strcpy(reinterpret_cast<char*>(answers.capability.driver), "vivid");
  std::strcpy(reinterpret_cast<char*>(answers.capability.bus_info), "platform:vivid-000");
  answers.inputs = {Input("TV 0", V4L2_INPUT_TYPE_TUNER),
                    Input("S-Video 1", V4L2_INPUT_TYPE_CAMERA, V4L2_IN_ST_NO_SIGNAL)};
  // 2 named plus 18 more inputs give inputTotal 20, while inputCount is capped at
  // CG_INFO_MAX_INPUTS.
  for (int i = 0; i < 18; ++i) answers.inputs.push_back(Input("more", V4L2_INPUT_TYPE_CAMERA));
  // There are two formats more than the record holds; only the first, YUYV, has sizes: ten
  // discrete ones, 64 to 640 wide and 48 high, which also overflow CG_INFO_MAX_SIZES.
  for (int i = 0; i < CG_INFO_MAX_FORMATS + 2; ++i) {
    FormatAnswer format;
    format.description.pixelformat = i == 0 ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_RGB24;
    // Every description is the same text, so formats[0].code == "YUYV" shows the code comes from
    // the pixel format, not from the description.
    std::strcpy(reinterpret_cast<char*>(format.description.description), "YUYV 4:2:2");
    for (int s = 0; s < (i == 0 ? 10 : 0); ++s) {
      v4l2_frmsizeenum size{};
      size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
      size.discrete = {static_cast<uint32_t>(64 * (s + 1)), 48};
      format.sizes.push_back(size);
    }
    answers.formats.push_back(format);
  }

  const struct {
    int current;
    int currentInput, signal;
  } cases[] = {{0, 0, 1}, {1, 1, 0}, {-1, -1, -1}, {20, -1, -1}};
  for (const auto& c : cases) {
    answers.currentInput = c.current;
    tagCG_CARD_INFO info;
    std::memset(&info, 0x55, sizeof info);  // nothing of an earlier record stays
    DescribeCard(3, answers, info);
    EXPECT_EQ(info.currentInput, c.currentInput) << c.current;
    EXPECT_EQ(info.signal, c.signal) << c.current;
    EXPECT_EQ(info.cardNumber, 3);
    EXPECT_STREQ(info.device, "/dev/video7");
    EXPECT_STREQ(info.cardName, card);
    EXPECT_STREQ(info.driver, "vivid");
    EXPECT_STREQ(info.bus, "platform:vivid-000");
    EXPECT_STREQ(info.inputs[1].name, "S-Video 1");
    // "S-Video 1" has typeIndex 0 because it is the first camera; input 0 is a tuner.
    EXPECT_EQ(info.inputs[1].typeIndex, 0);
    EXPECT_EQ(info.inputCount, CG_INFO_MAX_INPUTS);
    EXPECT_EQ(info.inputTotal, 20);
    EXPECT_EQ(info.formatCount, CG_INFO_MAX_FORMATS);
    EXPECT_EQ(info.formatTotal, CG_INFO_MAX_FORMATS + 2);
    EXPECT_STREQ(info.formats[0].code, "YUYV");
    EXPECT_EQ(info.formats[0].videoFormat, VIDEO_FORMAT_YUV422);
    EXPECT_EQ(info.formats[0].sizeCount, CG_INFO_MAX_SIZES);
    // The eighth size, s = 7, has width 64 × (7 + 1) = 512.
    EXPECT_EQ(info.formats[0].sizes[7].minWidth, 64 * 8);
    EXPECT_EQ(info.formats[1].sizeCount, 0);
  }
  // Beyond the record's inputs, source 0 still counts every input the card has.
  tagCG_CARD_INFO info;
  // answers.currentInput is still 20 from the last case.
  DescribeCard(3, answers, info);
  // Input 19, the last of 20, lies past the record's inputs yet is still found; 20 gives -1.
  EXPECT_EQ(CGInputOfSource(&info, 0, 19), 19);
  EXPECT_EQ(CGInputOfSource(&info, 0, 20), -1);
}

}  // namespace
}  // namespace vessaro::cgv4l2
