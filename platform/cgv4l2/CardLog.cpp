// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardLog.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

namespace vessaro::cgv4l2 {
namespace {

// The order must follow LogTopic's enumerators, since FlushRepeats indexes this array by topic;
// the assertion checks only the count.
constexpr const char* kTopicNames[] = {
    "frames not converted",    "corrupt buffers", "buffers not queued again",
    "buffers outside the ring", "failed dequeues", "restarts of streaming"};
static_assert(std::size(kTopicNames) == static_cast<size_t>(LogTopic::kCount));

std::string Format(const char* format, va_list arguments) {
  char text[512];
  // Text longer than 511 characters is cut.
  std::vsnprintf(text, sizeof text, format, arguments);
  return text;
}

}  // namespace

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

bool RepeatLimiter::Allow(LogTopic topic, int64_t nowNs, int64_t& heldBack) {
  Kind& kind = kinds_[static_cast<size_t>(topic)];
  // The first event of a topic always prints; with a 5 s interval and a line printed at 0 s,
  // events at 1 s and 2 s are held back, and the one at 6 s prints with heldBack 2.
  if (kind.printed && nowNs - kind.printedNs < intervalNs_) {
    ++kind.heldBack;
    return false;
  }
  heldBack = kind.heldBack;
  // Printing restarts the interval and clears the held-back count.
  kind = {true, nowNs, 0};
  return true;
}

int64_t RepeatLimiter::TakeHeldBack(LogTopic topic) {
  Kind& kind = kinds_[static_cast<size_t>(topic)];
  const int64_t heldBack = kind.heldBack;
  // printedNs stays as it was, so an event soon after a flush is still held back.
  kind.heldBack = 0;
  return heldBack;
}

void CardLog::SetDevice(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
}

// The caller must hold mutex_.
void CardLog::Write(const std::string& text) {
  // Under the log's lock, so that the path stays and lines never mix.
  if (path_.empty())
    std::fprintf(out_, "cgv4l2: card %d: %s\n", card_, text.c_str());
  else
    std::fprintf(out_, "cgv4l2: card %d (%s): %s\n", card_, path_.c_str(), text.c_str());
}

void CardLog::Say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Format(format, arguments);
  va_end(arguments);
  // Formatting is done before the lock is taken; only the write is made under it.
  std::lock_guard<std::mutex> lock(mutex_);
  Write(text);
}

void CardLog::Repeat(LogTopic topic, const char* format, ...) {
  // The lock comes before Allow because the limiter is not thread-safe; a held-back line is never
  // formatted.
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t heldBack = 0;
  if (!limiter_.Allow(topic, clock_(), heldBack)) return;
  va_list arguments;
  va_start(arguments, format);
  std::string text = Format(format, arguments);
  va_end(arguments);
  if (heldBack > 0)
    text += " (and " + std::to_string(heldBack) + " more like it since the last such line)";
  Write(text);
  // The notice keeps the held-back suffix but not the prefix; notices beyond kMaxNotices are
  // dropped, although their lines are still printed.
  if (IsNoticeTopic(topic) && notices_.size() < kMaxNotices) notices_.push_back(std::move(text));
}

void CardLog::FlushRepeats() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < static_cast<size_t>(LogTopic::kCount); ++i) {
    const int64_t heldBack = limiter_.TakeHeldBack(static_cast<LogTopic>(i));
    if (heldBack == 0) continue;
    // For example, "3 more corrupt buffers than the lines above say".
    Write(std::to_string(heldBack) + " more " + kTopicNames[i] + " than the lines above say");
  }
}

std::vector<std::string> CardLog::TakeNotices() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> taken;
  // The swap empties notices_, so each notice is handed out once.
  taken.swap(notices_);
  return taken;
}

}  // namespace vessaro::cgv4l2
