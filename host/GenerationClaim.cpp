// SPDX-License-Identifier: LGPL-2.1-or-later
#include "GenerationClaim.h"

#include <mutex>
#include <utility>

namespace vessaro::host {
namespace detail {

// The process's one claim (see the header): inline static members of a class
// with external linkage and default visibility are unique objects, shared by
// every copy of this layer in the process. All are constant-initialised and
// trivially destroyed, so no copy runs a constructor or destructor for them.
struct __attribute__((visibility("default"))) ProcessClaim {
  static inline std::mutex mutex;              // guards the three below
  static inline int generation = 0;            // 0: the cards are free
  static inline int holders = 0;               // shares of `generation`
  static inline const char* holder = nullptr;  // the first holder's name
};

}  // namespace detail

using detail::ProcessClaim;

bool GenerationClaim::Take(int generation, const char* holder, GenerationClaim& claim,
                           std::string& problem) {
  std::lock_guard<std::mutex> lock(ProcessClaim::mutex);
  if (ProcessClaim::holders > 0 && ProcessClaim::generation != generation) {
    problem = std::string(ProcessClaim::holder) +
              " holds the cards of this process: the two generations drive the same cards, and "
              "a process uses one of them, one generation at a time";
    return false;
  }
  if (ProcessClaim::holders == 0) ProcessClaim::holder = holder;
  ProcessClaim::generation = generation;
  ++ProcessClaim::holders;
  claim.Release();
  claim.generation_ = generation;
  return true;
}

GenerationClaim::GenerationClaim(GenerationClaim&& other) noexcept
    : generation_(std::exchange(other.generation_, 0)) {}

GenerationClaim& GenerationClaim::operator=(GenerationClaim&& other) noexcept {
  if (this != &other) {
    Release();
    generation_ = std::exchange(other.generation_, 0);
  }
  return *this;
}

GenerationClaim::~GenerationClaim() { Release(); }

void GenerationClaim::Release() {
  if (generation_ == 0) return;
  generation_ = 0;
  std::lock_guard<std::mutex> lock(ProcessClaim::mutex);
  if (--ProcessClaim::holders == 0) {
    ProcessClaim::generation = 0;
    ProcessClaim::holder = nullptr;
  }
}

}  // namespace vessaro::host
