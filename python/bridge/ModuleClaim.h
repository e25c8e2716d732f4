// SPDX-License-Identifier: LGPL-2.1-or-later
// One generation per process, for a module: importing it takes the cards of
// the process for its generation (host::GenerationClaim) for as long as the
// process lives, so the other generation's module cannot be imported beside
// it, and the other generation's GStreamer element cannot start.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "CaptureObject.h"
#include "GenerationClaim.h"

namespace vessaro::python {

/// Takes the claim for generation `Library`, or raises ImportError naming
/// who holds the cards. Once, at import; GIL held.
template <class Library>
void ClaimTheCardsAtImport() {
  static host::GenerationClaim claim;  // held until the process ends
  const host::GenerationInfo& info = host::GenerationTraits<Library>::Info();
  std::string problem;
  if (claim.generation() != 0 ||
      host::GenerationClaim::Take(info.number, CaptureObject<Library>::Holder(), claim, problem))
    return;
  throw pybind11::import_error(std::string("cannot import ") + info.moduleName + ": " + problem +
                               ". Import only one, or run the other generation in a process of "
                               "its own (for example with multiprocessing).");
}

}  // namespace vessaro::python
