// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardLog.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace vessaro::cgv4l2 {
namespace {

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

constexpr const char* kTopicNames[] = {"frames not converted", "corrupt buffers",
                                       "buffers not queued again", "buffers outside the ring",
                                       "failed dequeues"};
static_assert(std::size(kTopicNames) == static_cast<size_t>(LogTopic::kCount));

}  // namespace

bool RepeatLimiter::Allow(LogTopic topic, int64_t nowNs, int64_t& heldBack) {
  Kind& kind = kinds_[static_cast<size_t>(topic)];
  if (kind.printed && nowNs - kind.printedNs < intervalNs_) {
    ++kind.heldBack;
    return false;
  }
  heldBack = kind.heldBack;
  kind = {true, nowNs, 0};
  return true;
}

int64_t RepeatLimiter::TakeHeldBack(LogTopic topic) {
  Kind& kind = kinds_[static_cast<size_t>(topic)];
  const int64_t heldBack = kind.heldBack;
  kind.heldBack = 0;
  return heldBack;
}

void CardLog::SetDevice(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
}

void CardLog::Write(const char* text, int64_t heldBack) {
  // Under the log's lock, so that the path stays and lines never mix.
  if (path_.empty())
    std::fprintf(stderr, "cgv4l2: card %d: %s", card_, text);
  else
    std::fprintf(stderr, "cgv4l2: card %d (%s): %s", card_, path_.c_str(), text);
  if (heldBack > 0)
    std::fprintf(stderr, " (and %lld more like it since the last such line)\n",
                 static_cast<long long>(heldBack));
  else
    std::fputc('\n', stderr);
}

void CardLog::Say(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::lock_guard<std::mutex> lock(mutex_);
  Write(text, 0);
}

void CardLog::Repeat(LogTopic topic, const char* format, ...) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t heldBack = 0;
  if (!limiter_.Allow(topic, MonotonicNs(), heldBack)) return;
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  Write(text, heldBack);
}

void CardLog::FlushRepeats() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < static_cast<size_t>(LogTopic::kCount); ++i) {
    const int64_t heldBack = limiter_.TakeHeldBack(static_cast<LogTopic>(i));
    if (heldBack == 0) continue;
    char text[128];
    std::snprintf(text, sizeof text, "%lld more %s than the lines above say",
                  static_cast<long long>(heldBack), kTopicNames[i]);
    Write(text, 0);
  }
}

}  // namespace vessaro::cgv4l2
