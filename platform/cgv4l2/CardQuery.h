// SPDX-License-Identifier: LGPL-2.1-or-later
// CGGetCardInfo's questions to a device.
#pragma once

#include <string>

#include "CardInfo.h"

namespace vessaro::cgv4l2 {

/// Asks the device at `path` what DescribeCard needs (VIDIOC_QUERYCAP,
/// ENUMINPUT, G_INPUT, ENUM_FMT, ENUM_FRAMESIZES) on a descriptor of its
/// own: only questions, so a capture that streams from the device, in this
/// process or another, goes on undisturbed. CG_OK, or the status of a
/// device that cannot be opened or answers no QUERYCAP (`answers.device`
/// holds the path either way). Thread: any.
int AskDevice(const std::string& path, DeviceAnswers& answers);

}  // namespace vessaro::cgv4l2
