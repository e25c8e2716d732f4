// SPDX-License-Identifier: LGPL-2.1-or-later
// A loadable module with a copy of the hosting layer of its own, as each
// GStreamer plugin and Python module has: test_generation_claim loads two of
// them with local symbol scope and takes the claim through each.
#include <string>

#include "GenerationClaim.h"

namespace {
vessaro::host::GenerationClaim gClaim;  // the module's share
std::string gProblem;
}  // namespace

/// Takes a share for `generation`; 1, or 0 with the refusal in ClaimProblem.
extern "C" __attribute__((visibility("default"))) int ClaimTake(int generation) {
  return vessaro::host::GenerationClaim::Take(generation, "the other module", gClaim, gProblem)
             ? 1
             : 0;
}

extern "C" __attribute__((visibility("default"))) void ClaimRelease() {
  gClaim = vessaro::host::GenerationClaim();
}

extern "C" __attribute__((visibility("default"))) const char* ClaimProblem() {
  return gProblem.c_str();
}
