#include "Console.h"

#include <cstdio>

namespace vessaro::grab {
namespace {

constexpr auto kTerminalInterval = std::chrono::milliseconds(100);
constexpr auto kPlainInterval = std::chrono::seconds(1);

}  // namespace

Console::Console(std::ostream& out, std::ostream& err, bool terminal)
    : out_(out), err_(err), terminal_(terminal), lastShown_(std::chrono::steady_clock::now()) {}

std::string Console::Describe(const ProgressState& state) {
  const double rate = state.elapsedSeconds > 0 ? state.pictures / state.elapsedSeconds : 0.0;
  char text[128];
  std::snprintf(text, sizeof text, "frames %ld, %.1f pictures/s, %.1f s elapsed", state.frames,
                rate, state.elapsedSeconds);
  return text;
}

void Console::progress(const ProgressState& state) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (now - lastShown_ < (terminal_ ? kTerminalInterval : kPlainInterval)) return;
    lastShown_ = now;
  }
  show(state);
}

void Console::finishProgress(const ProgressState& state) {
  show(state);
  std::lock_guard<std::mutex> lock(mutex_);
  endProgressLine();
}

void Console::show(const ProgressState& state) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (terminal_) {
    // Back to the line's start and clear it, so a shorter text leaves no tail.
    out_ << "\r\033[K" << Describe(state) << std::flush;
    progressOpen_ = true;
  } else {
    out_ << Describe(state) << '\n' << std::flush;
  }
}

void Console::line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  endProgressLine();
  out_ << text << '\n' << std::flush;
}

void Console::error(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  endProgressLine();
  err_ << text << '\n' << std::flush;
}

void Console::endProgressLine() {
  if (!progressOpen_) return;
  out_ << '\n' << std::flush;
  progressOpen_ = false;
}

}  // namespace vessaro::grab
