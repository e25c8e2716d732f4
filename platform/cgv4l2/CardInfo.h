// SPDX-License-Identifier: LGPL-2.1-or-later
// CGGetCardInfo over V4L2, the device's answers made into the SDK's record:
// pure functions, without a device, so that every rule is tested anywhere.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <string>
#include <vector>

#include <vessaro/CGCardInfo.h>

namespace vessaro::cgv4l2 {

/// One pixel format of VIDIOC_ENUM_FMT with its VIDIOC_ENUM_FRAMESIZES answers.
struct FormatAnswer {
  v4l2_fmtdesc description{};
  std::vector<v4l2_frmsizeenum> sizes;
};

/// What a device told about itself: QUERYCAP, every ENUMINPUT, G_INPUT (-1
/// when it failed) and the capture formats.
struct DeviceAnswers {
  std::string device;
  v4l2_capability capability{};
  std::vector<v4l2_input> inputs;
  int currentInput = -1;
  std::vector<FormatAnswer> formats;
};

/// The SDK's input type (tagCG_INPUT_TYPE) of a V4L2_INPUT_TYPE_*: camera
/// and tuner, CG_INPUT_OTHER for any other (touch, a future type).
int InputTypeOf(uint32_t v4l2Type);

/// The signal an ENUMINPUT status tells: 0 with V4L2_IN_ST_NO_SIGNAL or
/// V4L2_IN_ST_NO_H_LOCK (a picture the card cannot lock onto), else 1 (a
/// driver that tells no status counts as a signal, as CGGetSignalStatus has it).
int SignalOf(uint32_t status);

/// The FourCC as text, as v4l2-ctl writes it: "YUYV"; "-BE" follows for a
/// big-endian variant (bit 31); a non-printable byte becomes '.'.
std::string FourccText(uint32_t pixelFormat);

/// The tagVIDEO_FORMAT whose layout a device format is (YUYV, BGR24,
/// RGB565), -1 for the formats the SDK converts.
int VideoFormatOf(uint32_t pixelFormat);

/// One answer of ENUM_FRAMESIZES as the SDK's range: a discrete size with
/// steps of 0, a stepwise range with its steps, a continuous one with steps
/// of 1.
tagCG_FRAME_SIZES FrameSizesOf(const v4l2_frmsizeenum& size);

/// The record for card `cardNumber` from its device's answers: every field
/// of `info` is written; texts are cut to their arrays, inputs, formats and
/// sizes beyond the record's capacity are counted in the totals only.
void DescribeCard(int cardNumber, const DeviceAnswers& answers, tagCG_CARD_INFO& info);

}  // namespace vessaro::cgv4l2
