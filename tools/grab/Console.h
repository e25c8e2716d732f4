// SPDX-License-Identifier: LGPL-2.1-or-later
// The capture demo's output: a progress line, and the libraries' messages
// printed between progress updates without garbling them. On a terminal the
// progress is one line that updates in place; otherwise it is plain lines, one
// every few seconds.
#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace vessaro::grab {

/// One card as the progress line shows it.
struct CardProgress {
  int number = 0;              ///< from 1
  double framesPerSecond = 0;  ///< VessaroChannelStatus::framesPerSecond
  long long framesLost = 0;    ///< since snapping started
  int state = 0;               ///< VessaroChannelState
};

struct ProgressState {
  long frames = 0;    ///< fetches made
  long target = 0;    ///< fetches asked for (--frames), 0 when the run is timed
  long pictures = 0;  ///< pictures fetched
  double elapsedSeconds = 0;
  std::vector<CardProgress> cards;  ///< filled only when a line is due
};

class Console {
 public:
  /// `out` and `err` are borrowed for the console's lifetime; `terminal`:
  /// `out` is a terminal (isatty).
  Console(std::ostream& out, std::ostream& err, bool terminal);

  /// True when progress() would show a line now: on a terminal ten times a
  /// second, otherwise every few seconds. Thread: the tool's main thread.
  bool due() const;
  /// Shows `state` (call it when due()). Thread: the tool's main thread.
  void progress(const ProgressState& state);
  /// The final state, on a line of its own (always shown).
  void finishProgress(const ProgressState& state);
  /// A line for the user on `out`, after ending an open progress line.
  void line(const std::string& text);
  /// A line on `err` (a library message or an error), after ending an open
  /// progress line. Thread: any.
  void error(const std::string& text);

  bool terminal() const { return terminal_; }

 private:
  /// "fetched 12 of 50, 0.5 s | card 1: 25.0 frames/s, 0 lost | card 2: ...".
  static std::string Describe(const ProgressState& state);
  void show(const ProgressState& state);
  void endProgressLine();  // with mutex_ held

  std::ostream& out_;
  std::ostream& err_;
  const bool terminal_;
  mutable std::mutex mutex_;   ///< guards the streams, progressOpen_ and lastShown_
  bool progressOpen_ = false;  ///< a terminal progress line is on screen, not ended
  std::chrono::steady_clock::time_point lastShown_;  ///< the first update waits one interval
};

}  // namespace vessaro::grab
