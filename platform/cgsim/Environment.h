// SPDX-License-Identifier: LGPL-2.1-or-later
// The simulator's defaults at load, and the environment variables that change
// them for a host that never calls the control interface.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Formats.h"

namespace vessaro::cgsim {

// The four cards the libraries drive at most. The simulator stands below the
// channel layer and cannot use its limit, so it keeps a count of its own.
inline constexpr int kDefaultCards = 4;
inline constexpr double kDefaultFramesPerSecond = 25.0;
inline constexpr size_t kDefaultStaticMemory = size_t{64} << 20;
/// Fastest free-running rate; higher rates are cut to it.
inline constexpr double kMaxFramesPerSecond = 1000.0;

struct Defaults {
  int cardTotal = kDefaultCards;
  double framesPerSecond = kDefaultFramesPerSecond;
  size_t staticMemoryBytes = kDefaultStaticMemory;
  bool trace = false;
  /// Picture file or folder of card n at index n - 1; empty: the test pattern.
  std::array<std::string, kMaxCards> sources;
};

/// Looks up one variable: its value, or null when it is not set.
using Lookup = std::function<const char*(const char* name)>;

/// The defaults, changed by CGSIM_CARDS, CGSIM_FPS, CGSIM_STATIC_MEMORY,
/// CGSIM_TRACE and CGSIM_SOURCE1..CGSIM_SOURCE16 as <vessaro/CGSim.h> tells.
/// A value that cannot be used leaves its default and adds a line to
/// `complaints`. Thread: any.
Defaults ReadDefaults(const Lookup& lookup, std::vector<std::string>& complaints);

/// A frame rate as the simulator uses it: NaN and negatives give 0 (frames on
/// request only), rates above kMaxFramesPerSecond are cut to it.
double UsableFrameRate(double framesPerSecond);

}  // namespace vessaro::cgsim
