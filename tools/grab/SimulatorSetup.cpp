// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SimulatorSetup.h"

#include <vessaro/CGSim.h>

namespace vessaro::grab {

std::string SetUpSimulator(const GrabOptions& options) {
  if (options.cards) {
    const double rate = CGSimGetFrameRate();  // a reset stops free running
    CGSimReset(*options.cards);
    CGSimSetTraceEnabled(0);
    CGSimSetFrameRate(rate);
  }
  if (options.fps) CGSimSetFrameRate(*options.fps);
  for (const auto& [card, path] : options.sources) {
    if (CGSimSetSourceImage(card, path.c_str()) != 0) {
      return "--source " + std::to_string(card) + "=" + path + ": card " + std::to_string(card) +
             " does not exist, or nothing there is a picture it can read";
    }
  }
  return {};
}

}  // namespace vessaro::grab
