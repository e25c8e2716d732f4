// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Trace.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vessaro::cgsim {

TraceLine::TraceLine(std::string_view name) {
  length_ = std::min(name.size(), sizeof(buffer_) - 32);
  std::memcpy(buffer_, name.data(), length_);
}

TraceLine& TraceLine::operator<<(long long value) {
  if (length_ + 22 > sizeof(buffer_)) return *this;  // room for " " and 20 digits with sign
  buffer_[length_++] = ' ';
  const auto result = std::to_chars(buffer_ + length_, buffer_ + sizeof(buffer_), value);
  length_ = static_cast<size_t>(result.ptr - buffer_);
  return *this;
}

void Trace::Append(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    text_.append(line.data(), line.size());
    text_.push_back('\n');
    lineLengths_.push_back(static_cast<uint32_t>(line.size() + 1));
  } catch (const std::bad_alloc&) {
    return;  // a lost trace line is better than a failed SDK call
  }
  if (lineLengths_.size() > kMaxLines) {
    head_ += lineLengths_.front();
    lineLengths_.pop_front();
    // Drop the forgotten text once it is the larger half.
    if (head_ > text_.size() / 2) {
      text_.erase(0, head_);
      head_ = 0;
    }
  }
}

void Trace::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  text_.clear();
  text_.shrink_to_fit();
  head_ = 0;
  lineLengths_.clear();
  snapshot_.clear();
  snapshot_.shrink_to_fit();
}

const char* Trace::Text() {
  std::lock_guard<std::mutex> lock(mutex_);
  snapshot_.assign(text_, head_, std::string::npos);
  return snapshot_.c_str();
}

}  // namespace vessaro::cgsim
