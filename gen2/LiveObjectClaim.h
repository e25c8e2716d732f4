// SPDX-License-Identifier: LGPL-2.1-or-later
// The claim on the module-wide settings. Generation 2 keeps its settings once
// per process, so only one capture object may hold cards at a time; the one
// that holds the claim.
#pragma once

namespace vessaro {

/// Held by the configured capture object, if any. A second object that tries
/// to take it while it is held is refused. Released on destruction.
/// Thread: any (the claim itself is atomic); each object uses its own claim
/// from the host's thread.
class LiveObjectClaim {
 public:
  LiveObjectClaim() = default;
  ~LiveObjectClaim() { Release(); }
  LiveObjectClaim(const LiveObjectClaim&) = delete;
  LiveObjectClaim& operator=(const LiveObjectClaim&) = delete;

  /// Takes the claim; true when this object holds it now (also when it held
  /// it already), false when another object does.
  bool TryAcquire();
  /// Gives the claim back if this object holds it.
  void Release();
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace vessaro
