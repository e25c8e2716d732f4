// SPDX-License-Identifier: LGPL-2.1-or-later
// The part of a simulated card's program that shapes its frame pictures.
#pragma once

#include <vessaro/CGVideo.h>

#include "CardProgram.h"
#include "Formats.h"

namespace vessaro::cgsim {

using cgframe::Adjustments;
using cgframe::CardProgram;

/// Format, windows and adjustments: what a rendered picture depends on.
struct FrameShape {
  int format = VIDEO_FORMAT_ALL8;
  Window input;
  Window output;
  Adjustments adjust;

  static FrameShape Of(const CardProgram& p) {
    return {p.videoFormat, p.input, p.output, p.adjust};
  }
  bool operator==(const FrameShape& o) const {
    return format == o.format && input == o.input && output == o.output && adjust == o.adjust;
  }
  bool operator!=(const FrameShape& o) const { return !(*this == o); }
};

}  // namespace vessaro::cgsim
