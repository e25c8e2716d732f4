// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FailurePlans.h"

namespace vessaro::cgsim {
namespace {

// Entries follow the SdkCall order, because SdkCallName indexes this array by the enum value and
// FindSdkCall turns an index back into one.
constexpr std::array<std::string_view, static_cast<size_t>(SdkCall::kCount)> kNames = {
    "CGGetCardTotal",     "CGGetErrorString", "BeginCGCard",       "EndCGCard",
    "CGSetVideoStandard", "CGSetVideoFormat", "CGSetScanMode",     "CGSetPLLFrequency",
    "CGSelectCryOSC",     "CGSetVideoSource", "CGAdjustVideo",     "CGSetInputWindow",
    "CGSetOutputWindow",  "CGStaticMemLock",  "CGStaticMemUnlock", "CGOpenSnapEx",
    "CGStartSnapEx",      "CGCloseSnapEx",    "CGDataTransform"};

}  // namespace

// Defined only for values below kCount; the index is not range-checked.
std::string_view SdkCallName(SdkCall call) { return kNames[static_cast<size_t>(call)]; }

std::optional<SdkCall> FindSdkCall(std::string_view name) {
  // Linear, exact and case-sensitive match on the spelling in kNames; an unknown name gives
  // nullopt.
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<SdkCall>(i);
  return std::nullopt;
}

void FailurePlans::Plan(SdkCall call, int code, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  Planned& plan = plans_[static_cast<size_t>(call)];
  // planned_ counts the calls with remaining > 0: the old plan's share is dropped before the new
  // one's is added, so replanning a call that is still active leaves the count unchanged.
  if (plan.remaining > 0) planned_.fetch_sub(1);
  plan = times > 0 ? Planned{code, times} : Planned{};
  if (plan.remaining > 0) planned_.fetch_add(1);
}

void FailurePlans::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  plans_ = {};
  planned_.store(0);
}

std::optional<int> FailurePlans::Take(SdkCall call) {
  // The count is read before the lock, so a Plan made at the same moment may first be seen by a
  // later call.
  if (planned_.load() == 0) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  Planned& plan = plans_[static_cast<size_t>(call)];
  if (plan.remaining <= 0) return std::nullopt;
  // The last use removes this call from planned_, which then falls back to 0 once every plan is
  // used up.
  if (--plan.remaining == 0) planned_.fetch_sub(1);
  return plan.code;
}

}  // namespace vessaro::cgsim
