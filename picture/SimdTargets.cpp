// SPDX-License-Identifier: LGPL-2.1-or-later
// Built with the same targets as the kernels (the same compile definitions),
// so that Highway's list of generated targets is theirs.
#include "SimdTargets.h"

#include <hwy/highway.h>
#include <hwy/targets.h>

namespace vessaro {

std::vector<SimdTarget> SimdTargets() {
  std::vector<SimdTarget> targets;
  for (int64_t bits : hwy::SupportedAndGeneratedTargets())
    targets.push_back({bits, hwy::TargetName(bits), bits == HWY_SCALAR || bits == HWY_EMU128});
  return targets;
}

void ForceSimdTarget(int64_t target) { hwy::SetSupportedTargetsForTest(target); }

}  // namespace vessaro
