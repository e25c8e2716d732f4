// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Console.h"

#include <cstdio>

#include <vessaro/FrameInfo.h>

#include "ChannelState.h"

namespace vessaro::grab {
namespace {

// A terminal redraws in place, so it updates often; plain output adds a line per update, so it
// updates rarely.
constexpr auto kTerminalInterval = std::chrono::milliseconds(100);
constexpr auto kPlainInterval = std::chrono::seconds(3);

}  // namespace

Console::Console(std::ostream& out, std::ostream& err, bool terminal)
    : out_(out), err_(err), terminal_(terminal), lastShown_(std::chrono::steady_clock::now()) {}

std::string Console::Describe(const ProgressState& state) {
  char text[96];
  // A positive target means a run of --frames fetches, e.g. "fetched 12 of 50, 0.5 s"; a timed run
  // shows no total.
  if (state.target > 0) {
    std::snprintf(text, sizeof text, "fetched %ld of %ld, %.1f s", state.frames, state.target,
                  state.elapsedSeconds);
  } else {
    std::snprintf(text, sizeof text, "fetched %ld, %.1f s", state.frames, state.elapsedSeconds);
  }
  std::string line = text;
  for (const CardProgress& card : state.cards) {
    // snprintf truncates at 96 bytes, so each piece is formatted alone and appended to the growing
    // line.
    std::snprintf(text, sizeof text, " | card %d: %.1f frames/s, %lld lost", card.number,
                  card.framesPerSecond, card.framesLost);
    line += text;
    if (card.state != VESSARO_CHANNEL_RUNNING)
      line += std::string(", ") + host::ChannelStateName(card.state);
  }
  return line;
}

bool Console::due() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // lastShown_ starts at construction, so the first line is due one interval after the console is
  // made.
  return std::chrono::steady_clock::now() - lastShown_ >=
         (terminal_ ? kTerminalInterval : kPlainInterval);
}

void Console::progress(const ProgressState& state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is released before show(), which takes the same non-recursive mutex again.
    lastShown_ = std::chrono::steady_clock::now();
  }
  show(state);
}

void Console::finishProgress(const ProgressState& state) {
  // Shown regardless of due(); ending the line afterwards puts later output below it on a
  // terminal, and does nothing on plain output, where progressOpen_ never becomes true.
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
  // Ending an open progress line first keeps the text from being appended to the progress text.
  endProgressLine();
  out_ << text << '\n' << std::flush;
}

void Console::error(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The open progress line is on out_, so it is ended before writing to err_; one mutex over both
  // streams lets any thread call this.
  endProgressLine();
  err_ << text << '\n' << std::flush;
}

void Console::endProgressLine() {
  // Caller must hold mutex_.
  if (!progressOpen_) return;
  out_ << '\n' << std::flush;
  progressOpen_ = false;
}

}  // namespace vessaro::grab
