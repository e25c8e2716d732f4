// SPDX-License-Identifier: LGPL-2.1-or-later
// Video format codes as the simulated cards store frames, and the fixed sizes
// of the simulated camera picture. The formats themselves and their
// conversions are shared with the other SDK implementations (cgframe).
#pragma once

#include <cstddef>
#include <cstdint>

#include "CardContract.h"
#include "FrameFormat.h"

namespace vessaro::cgsim {

using cgframe::BytesPerPixel;
using cgframe::FrameBytes;
using cgframe::IsKnownFormat;
using cgframe::kInputHeight;
using cgframe::kInputWidth;

using cgframe::kMaxCards;
using cgframe::kMaxWindowSide;
using cgframe::Window;

}  // namespace vessaro::cgsim
