// SPDX-License-Identifier: LGPL-2.1-or-later
// A card's snap registration, from CGOpenSnapEx to CGCloseSnapEx, with the
// checks that go with it, the same in every SDK; each SDK keeps only how its
// frames are made.
#pragma once

#include <cstdint>

#include <vessaro/CGVidEx.h>

namespace vessaro::cgframe {

/// One call of a snap callback, taken from the registration under the
/// card's lock and run after it is released.
struct SnapCall {
  CGSnapCallbackEx callback = nullptr;
  tagSANP_INFO info{};

  /// Runs the callback, if there is one. Host code: never under a lock.
  /// False when it threw; that is ignored beyond a line the caller writes.
  bool Run() noexcept;
};

/// A plain value: the card's lock guards it.
class SnapRegistration {
 public:
  /// CGOpenSnapEx: CG_ERR_INVALID_ARGUMENT for a null callback,
  /// CG_ERR_SNAP_RUNNING while the card snaps; else registers the callback
  /// and context (in place of an earlier registration).
  int Open(CGSnapCallbackEx callback, void* context, bool snapping);

  /// What CGStartSnapEx refuses before any work, in this order:
  /// CG_ERR_SNAP_RUNNING while the card snaps, CG_ERR_SNAP_NOT_OPEN without
  /// a registration, CG_ERR_INVALID_ARGUMENT for `slotCount` below 1.
  int CheckStart(bool snapping, int slotCount) const;

  /// Ends the registration (CGCloseSnapEx, EndCGCard): no callback follows.
  void Close() { *this = SnapRegistration{}; }

  bool open() const { return open_; }

  /// The callback for a frame captured into `slot`.
  SnapCall Frame(HCG handle, int32_t frameNumber, int32_t slot) const {
    return {callback_, {handle, frameNumber, slot, context_, nullptr}};
  }
  /// The end-of-snap callback: CG_SNAP_END, the CG_ERR_* code of the cause
  /// and, when the card knows more, `reason` in words (borrowed: it must
  /// outlive the call's Run; null when the code says it all).
  SnapCall End(HCG handle, int cause, const char* reason = nullptr) const {
    return {callback_, {handle, cause, CG_SNAP_END, context_, reason}};
  }
  /// A notice: CG_SNAP_NOTICE, the CG_ERR_* code of the fault the card
  /// mended, and `text` (borrowed: it must outlive the call's Run).
  SnapCall Notice(HCG handle, int code, const char* text) const {
    return {callback_, {handle, code, CG_SNAP_NOTICE, context_, text}};
  }

 private:
  bool open_ = false;
  CGSnapCallbackEx callback_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace vessaro::cgframe
