// SPDX-License-Identifier: LGPL-2.1-or-later
#include "LiveObjectClaim.h"

#include <atomic>

namespace vessaro {
namespace {
// True while some capture object of the process holds the claim.
std::atomic<bool> gClaimed{false};
}  // namespace

bool LiveObjectClaim::TryAcquire() {
  if (held_) return true;
  bool expected = false;
  held_ = gClaimed.compare_exchange_strong(expected, true);
  return held_;
}

void LiveObjectClaim::Release() {
  if (!held_) return;
  held_ = false;
  gClaimed.store(false);
}

}  // namespace vessaro
