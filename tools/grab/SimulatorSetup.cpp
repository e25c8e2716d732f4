// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SimulatorSetup.h"

#include <algorithm>

#include <vessaro/CGSim.h>
#include <vessaro/CGVideo.h>

namespace vessaro::grab {

// Applies the options in a fixed order: reset, then rate, then sources. It stops at the first
// source that cannot be set and returns that source's message, prefixed with its --source option,
// so the sources after it are left as they were.
std::string SetUpSimulator(const GrabOptions& options) {
  if (options.cards) {
    // The rate is read before the reset and restored after it, so --cards without --fps keeps the
    // rate in force before. When --fps is given, it is applied next and replaces that rate.
    const double rate = CGSimGetFrameRate();  // a reset stops free running
    CGSimReset(*options.cards);
    CGSimSetTraceEnabled(0);
    CGSimSetFrameRate(rate);
  }
  if (options.fps) CGSimSetFrameRate(*options.fps);
  for (const auto& [card, path] : options.sources) {
    const int status = CGSimSetSourceImage(card, path.c_str());
    if (status == CG_OK) continue;
    const std::string option = "--source " + std::to_string(card) + "=" + path + ": ";
    // A card number beyond the simulator's count gets the count and the option that changes it.
    // For example: "card 3 does not exist: the simulator has 2 cards".
    if (status == CG_ERR_NO_CARD) {
      int total = 0;
      CGGetCardTotal(&total);
      return option + "card " + std::to_string(card) + " does not exist: the simulator has " +
             std::to_string(total) + (total == 1 ? " card" : " cards") +
             " (--cards N sets how many)";
    }
    std::string problem(1024, '\0');
    // Asks the simulator why this file cannot be replayed. The returned length may not fit the
    // 1024-byte buffer, so one retry makes room for the whole text plus its terminator.
    size_t length = CGSimSourceImageProblem(path.c_str(), problem.data(), problem.size());
    if (length >= problem.size()) {  // a long path: ask again with room for all of it
      problem.resize(length + 1);
      length = CGSimSourceImageProblem(path.c_str(), problem.data(), problem.size());
    }
    // Cuts the string to the text alone, dropping the terminator and unused room. The min bounds a
    // length that is still too large after the retry. An empty text falls back to the generic
    // error string for the status.
    problem.resize(std::min(length, problem.size() - 1));
    return option + (problem.empty() ? CGGetErrorString(status) : problem);
  }
  return {};
}

}  // namespace vessaro::grab
