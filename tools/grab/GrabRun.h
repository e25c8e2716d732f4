// The capture demo, shared by vessaro1-grab and vessaro2-grab: parses the
// command line, sets up the simulated cards, runs the host order of the
// program's generation (construct, InitCard, Capture, fetch pictures for a
// number of frames or seconds, Capture, destroy), writes every Nth fetch's
// pictures as PNG files, shows progress and ends with a summary.
//
// Pacing: the first fetch waits until every card in use has delivered a
// frame (at most 5 s), then one fetch follows each new frame of card 1 (the
// simulator's frame count), so --frames N fetches N frames; when card 1 does
// not capture, one fetch per frame period of the rate in force (25 a second
// when frames come only on request).
//
// Exit codes: 0 fine; 1 the run ended but the library reported a problem or
// no picture was fetched; 2 usage, simulator or file errors.
#pragma once

#include <ostream>

#include "CaptureHost.h"

namespace vessaro::grab {

inline constexpr int kExitFine = 0;
inline constexpr int kExitProblems = 1;
inline constexpr int kExitError = 2;

/// Runs the demo of `generation` with the command line `argv`, printing on
/// `out` (progress on one updating line when `terminal`) and `err`. Installs
/// its own message handler in the library for the run and restores the
/// default afterwards. Thread: the program's main thread, one run at a time.
int RunGrab(const GrabGeneration& generation, int argc, const char* const* argv,
            std::ostream& out, std::ostream& err, bool terminal);

}  // namespace vessaro::grab
