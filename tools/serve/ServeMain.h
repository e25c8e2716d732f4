// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-serve as a whole, from its command line to its exit code; main()
// and the tests' copy with the simulator's controls beside it call it.
#pragma once

namespace vessaro::serve {

/// Parses the options, opens the capture, listens and serves until SIGINT or
/// SIGTERM; SIGHUP reloads the settings. 0 after a clean stop, 1 when it
/// cannot listen, 2 for a bad option or settings folder. Thread: main, once.
int RunServe(int argc, char** argv);

}  // namespace vessaro::serve
