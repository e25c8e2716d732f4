// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-serve with the simulated cards' controls on standard input, for
// the tests that watch it from outside (a browser, Prometheus): one command
// per line, "signal CARD 0|1" (CGSimSetSignal) or "remove CARD"
// (CGSimRemoveCard); everything else is the server itself.
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <vessaro/CGSim.h>

#include "ServeMain.h"

int main(int argc, char** argv) {
  // Detached: it may block in a read until the process ends.
  std::thread([] {
    for (std::string line; std::getline(std::cin, line);) {
      std::istringstream words(line);
      std::string command;
      int card = 0;
      int value = 0;
      words >> command >> card >> value;
      if (command == "signal") {
        CGSimSetSignal(card, value);
      } else if (command == "remove") {
        CGSimRemoveCard(card);
      } else {
        std::cerr << "serve_with_controls: unknown command \"" << line << "\"\n";
      }
    }
  }).detach();
  return vessaro::serve::RunServe(argc, argv);
}
