// The capture demo, shared by vessaro1-grab and vessaro2-grab: parses the
// command line, sets up the simulated cards, runs the host order of the
// program's generation (construct, InitCard, Capture, fetch pictures for a
// number of frames or seconds, Capture, destroy), writes every Nth fetch's
// pictures as PNG files, shows progress and ends with a summary.
//
// Pacing, through the libraries' frame figures alone, so it works on any card
// SDK: the first fetch waits until every channel in use has converted a frame
// (at most 5 s); then each fetch waits until the first channel that converts
// frames holds a frame the last picture does not (GetFrameInfo against
// GetPictureFrameInfo, at most 1 s), so --frames N fetches N new frames. When
// no channel converts frames, it fetches 25 times a second. The summary gives,
// per card, the frames converted and lost and the age of the last picture.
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
int RunGrab(const GrabGeneration& generation, int argc, const char* const* argv, std::ostream& out,
            std::ostream& err, bool terminal);

}  // namespace vessaro::grab
