// SPDX-License-Identifier: LGPL-2.1-or-later
// The SDK calls by name, and the failures planned for them (CGSimFailCall).
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

namespace vessaro::cgsim {

/// Every SDK call of <vessaro/CGVideo.h> and <vessaro/CGVidEx.h>.
enum class SdkCall {
  kGetCardTotal,
  kGetErrorString,
  kBeginCGCard,
  kEndCGCard,
  kSetVideoStandard,
  kSetVideoFormat,
  kSetScanMode,
  kSetPLLFrequency,
  kSelectCryOSC,
  kSetVideoSource,
  kAdjustVideo,
  kSetInputWindow,
  kSetOutputWindow,
  kStaticMemLock,
  kStaticMemUnlock,
  kOpenSnapEx,
  kStartSnapEx,
  kCloseSnapEx,
  kDataTransform,
  kCount
};

/// The call's name as the headers spell it ("CGSetVideoFormat").
std::string_view SdkCallName(SdkCall call);
/// The call of that name.
std::optional<SdkCall> FindSdkCall(std::string_view name);

/// Thread-safe; every member may be called from any thread.
class FailurePlans {
 public:
  /// The next `times` calls of `call` fail with `code`; times <= 0 cancels.
  void Plan(SdkCall call, int code, int times);
  void Clear();
  /// When a failure is planned for `call`, uses one up and gives its code.
  std::optional<int> Take(SdkCall call);

 private:
  struct Planned {
    int code = 0;
    int remaining = 0;
  };
  // Number of calls with failures left: lets every call skip the lock while
  // nothing is planned (the usual case, and the per-frame hot path).
  std::atomic<int> planned_{0};
  // Guards plans_.
  std::mutex mutex_;
  std::array<Planned, static_cast<size_t>(SdkCall::kCount)> plans_{};
};

}  // namespace vessaro::cgsim
