// SPDX-License-Identifier: LGPL-2.1-or-later
// Helpers shared by the test programs that drive cards: the message recorder,
// the simulator's trace split into lines, and whether V4L2 devices exist.
#pragma once

#include <glob.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <vessaro/CGSim.h>

#include "MessageRecorder.h"

namespace vessaro::testing {

/// The simulator's trace as lines.
inline std::vector<std::string> TraceLines() {
  std::vector<std::string> lines;
  std::istringstream in(CGSimTrace());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// Trace lines that start with `prefix` (e.g. "EndCGCard").
inline std::vector<std::string> TraceLinesStartingWith(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : TraceLines())
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  return found;
}

/// Position of the first trace line equal to `line`, or -1.
inline int TraceIndexOf(const std::string& line) {
  std::vector<std::string> lines = TraceLines();
  auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

/// Whether this machine has any V4L2 device node (/dev/video*).
inline bool MachineHasVideoNodes() {
  glob_t found{};
  const bool any = glob("/dev/video*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

}  // namespace vessaro::testing
