// SPDX-License-Identifier: LGPL-2.1-or-later
// The capture demos' command line (CLI11), the same for both generations.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "GrabGeneration.h"

namespace vessaro::grab {

inline constexpr double kDefaultSeconds = 3.0;
inline constexpr int kDefaultEvery = 10;
inline constexpr const char* kDefaultSnapshot = "snapshot.png";

struct GrabOptions {
  std::optional<long> frames;        ///< --frames N: stop after N fetches
  double seconds = kDefaultSeconds;  ///< --seconds S, when --frames is not given
  int every = kDefaultEvery;         ///< --every N: write every Nth fetch's pictures; 0 none
  std::string outputFolder;          ///< --out DIR; the generation's default when empty
  /// --snapshot [FILE]: one fetch, its pictures written to FILE (in the --out
  /// folder when relative; "snapshot.png" when not given), then the end.
  std::optional<std::string> snapshot;
  std::string sdk;             ///< --sdk sim|v4l2: the card SDK; empty leaves VESSARO_CARD_SDK
  std::string settingsFolder;  ///< --settings DIR; empty: the library's own choice

  // The simulated cards; left as they are when not given.
  std::optional<int> cards;                          ///< --cards N: a fresh simulator with N cards
  std::optional<double> fps;                         ///< --fps R
  std::vector<std::pair<int, std::string>> sources;  ///< --source CARD=PATH, in order
};

/// Parses the command line into `options`; --sdk sets VESSARO_CARD_SDK for the
/// capture object made afterwards. Returns -1 to go on, or the exit
/// code to end with: 0 after --help (printed on `out`), 2 after a usage error
/// (explained on `err`).
int ParseGrabOptions(const GrabGeneration& generation, int argc, const char* const* argv,
                     GrabOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vessaro::grab
