// SPDX-License-Identifier: LGPL-2.1-or-later
// The library boundary: nothing thrown inside an exported call reaches the
// host. A failure that escapes (no memory, OpenCV refusing a size) becomes one
// "Error" box naming the call, and the call returns its fallback.
#pragma once

#include <exception>
#include <utility>

namespace vessaro::boundary {

/// Shows "<call> could not finish: <what>" in an "Error" box. Never throws.
void ReportFailure(const char* call, const char* what) noexcept;

/// Runs `body` and returns its result, or `fallback` after reporting what it
/// threw. `call` names the exported call, e.g. "Vessaro::MergeImage".
template <typename Result, typename Body>
Result Guarded(const char* call, Result fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& error) {
    ReportFailure(call, error.what());
  } catch (...) {
    ReportFailure(call, "unknown error");
  }
  return fallback;
}

/// Guarded for a call without result.
template <typename Body>
void Guarded(const char* call, Body&& body) noexcept {
  Guarded(call, 0, [&] {
    std::forward<Body>(body)();
    return 0;
  });
}

}  // namespace vessaro::boundary
