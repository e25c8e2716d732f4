// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SnapRegistration.h"

namespace vessaro::cgframe {

// The catch-all keeps an exception thrown by host code from leaving this noexcept call. With no
// callback registered, the call counts as a success.
bool SnapCall::Run() noexcept {
  if (!callback) return true;
  try {
    callback(&info);
    return true;
  } catch (...) {
    return false;
  }
}

int SnapRegistration::Open(CGSnapCallbackEx callback, void* context, bool snapping) {
  if (!callback) return CG_ERR_INVALID_ARGUMENT;
  // The null check comes first, so a null callback is reported as an invalid argument even while
  // the card snaps.
  if (snapping) return CG_ERR_SNAP_RUNNING;
  open_ = true;
  callback_ = callback;
  context_ = context;
  return CG_OK;
}

int SnapRegistration::CheckStart(bool snapping, int slotCount) const {
  if (snapping) return CG_ERR_SNAP_RUNNING;
  if (!open_) return CG_ERR_SNAP_NOT_OPEN;
  if (slotCount < 1) return CG_ERR_INVALID_ARGUMENT;
  return CG_OK;
}

}  // namespace vessaro::cgframe
