// SPDX-License-Identifier: LGPL-2.1-or-later
// CGDataTransform over a static memory: the same answer from every SDK
// implementation that keeps its frames in a StaticMemory.
#pragma once

#include "StaticMemory.h"

namespace vessaro::cgframe {

/// Converts the frame at `source` (an address inside `memory`) into
/// `destination`, as CGDataTransform documents: the source format is the one
/// the frame was captured in there (NoteFrame), else the destination's
/// layout. Returns a CG status. Thread: any; the frame's bytes must not be
/// written meanwhile (read a slot inside its card's callback).
int TransformFrame(const StaticMemory& memory, void* destination, const void* source, int width,
                   int height, int bitCount, int flag);

}  // namespace vessaro::cgframe
