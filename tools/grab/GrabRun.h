// SPDX-License-Identifier: LGPL-2.1-or-later
// The capture demo, shared by vessaro1-grab and vessaro2-grab: parses the
// command line, sets up the simulated cards, runs the host order of the
// program's generation (construct, InitCard, Capture, fetch pictures for a
// number of frames or seconds, Capture, destroy), writes every Nth fetch's
// pictures as PNG files (or one fetch's with --snapshot), shows progress and
// ends with a summary.
//
// Pacing, through the libraries' calls alone, so it works on any card SDK:
// after the start each channel in use gets a second to give its first frame
// (WaitFrameInfo); a card that gives none is named at once with its device
// and what GetChannelStatus says, and when no card gives one the run ends
// there. Then each fetch waits (WaitFrameInfo, no polling) for a frame of the
// first card that gives frames which the last picture does not hold, so
// --frames N fetches N new frames; when that card falls silent the next one
// takes over, and when none is left the run ends early. Every second the
// cards are looked at again: a card silent for a second, or without signal,
// is named once. The progress line shows each card's frame rate, lost frames
// and a flag for no signal, gone or failed. Picture files are named by the
// frame they hold (GetPictureFrameInfo); --snapshot writes one fetch. The
// summary gives, per card, the frames converted and lost and the age of the
// last picture.
//
// Exit codes: 0 fine; 1 the run ended but the library reported a problem, a
// card gave no frames or had no signal, or no picture was fetched; 2 usage,
// simulator or file errors.
#pragma once

#include <ostream>

#include "GrabGeneration.h"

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
