// SPDX-License-Identifier: LGPL-2.1-or-later
// What every C entry point of the simulated SDK does first: trace the call,
// consume a planned failure, and keep C++ exceptions inside the library.
#pragma once

#include <cstdio>
#include <exception>
#include <optional>

#include "FailurePlans.h"
#include "Simulator.h"
#include "Trace.h"

namespace vessaro::cgsim {

/// A card handle as the trace writes it: its card number.
struct CardArg {
  HCG handle;
};

inline long long TraceValue(CardArg card) { return Simulator::Instance().TraceNumber(card.handle); }
inline long long TraceValue(long long value) { return value; }

/// Traces `call` with its integer arguments (when tracing is on) and returns
/// the code of a planned failure, if one is due.
template <class... Args>
std::optional<int> Enter(SdkCall call, Args... args) {
  Simulator& simulator = Simulator::Instance();
  if (simulator.trace().enabled()) {
    TraceLine line(SdkCallName(call));
    ((line << TraceValue(args)), ...);
    simulator.trace().Append(line.text());
  }
  return simulator.plans().Take(call);
}

/// Runs an entry point's body; an exception (out of memory, mostly) becomes
/// CG_ERR_INVALID_ARGUMENT with a line on stderr.
template <class Body>
int Guard(const char* name, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cgsim: %s failed: %s\n", name, e.what());
  } catch (...) {
    std::fprintf(stderr, "cgsim: %s failed\n", name);
  }
  return CG_ERR_INVALID_ARGUMENT;
}

}  // namespace vessaro::cgsim
