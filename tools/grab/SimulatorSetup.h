// SPDX-License-Identifier: LGPL-2.1-or-later
// The capture demos' simulator options, applied through the simulator's
// control interface before the capture object is made.
#pragma once

#include <string>

#include "GrabOptions.h"

namespace vessaro::grab {

/// --cards starts a fresh simulator with that many cards (free-running at
/// --fps, or at the rate in force before; tracing off, since a long run would
/// only fill the trace); --fps sets the rate; each --source makes its card
/// replay a picture file or folder. Returns empty, or what could not be done.
std::string SetUpSimulator(const GrabOptions& options);

}  // namespace vessaro::grab
