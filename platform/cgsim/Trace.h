// SPDX-License-Identifier: LGPL-2.1-or-later
// The call trace: one line per SDK call, kept for tests and host developers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace vessaro::cgsim {

/// A trace line under construction: the call name, then each integer after
/// one space. Lives on the stack; never allocates.
class TraceLine {
 public:
  explicit TraceLine(std::string_view name);
  TraceLine& operator<<(long long value);
  std::string_view text() const { return {buffer_, length_}; }

 private:
  char buffer_[160];
  size_t length_ = 0;
};

/// Thread-safe; every member may be called from any thread.
class Trace {
 public:
  static constexpr size_t kMaxLines = 1000000;

  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }

  /// Adds `line` and "\n"; the oldest line goes once kMaxLines are kept.
  void Append(std::string_view line);
  void Clear();
  /// The kept lines as one text, valid until the next Text or Clear.
  const char* Text();

 private:
  std::atomic<bool> enabled_{false};
  // Guards every member below. Held only to append or copy text; nothing
  // else is locked while it is held.
  mutable std::mutex mutex_;
  std::string text_;  // lines from text_[head_] on are kept
  size_t head_ = 0;
  std::deque<uint32_t> lineLengths_;  // of the kept lines, "\n" included
  std::string snapshot_;              // handed out by Text()
};

}  // namespace vessaro::cgsim
