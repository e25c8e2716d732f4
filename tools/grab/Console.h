// The capture demo's output: a progress line, and the libraries' messages
// printed between progress updates without garbling them. On a terminal the
// progress is one line that updates in place; otherwise it is plain lines, at
// most one a second.
#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>

namespace vessaro::grab {

struct ProgressState {
  long frames = 0;    ///< fetches made
  long pictures = 0;  ///< pictures fetched
  double elapsedSeconds = 0;
};

class Console {
 public:
  /// `out` and `err` are borrowed for the console's lifetime; `terminal`:
  /// `out` is a terminal (isatty).
  Console(std::ostream& out, std::ostream& err, bool terminal);

  /// Shows `state`: on a terminal at most ten times a second, otherwise at
  /// most once a second. Thread: the tool's main thread.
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
  static std::string Describe(const ProgressState& state);
  void show(const ProgressState& state);
  void endProgressLine();  // with mutex_ held

  std::ostream& out_;
  std::ostream& err_;
  const bool terminal_;
  std::mutex mutex_;           ///< guards the streams, progressOpen_ and lastShown_
  bool progressOpen_ = false;  ///< a terminal progress line is on screen, not ended
  std::chrono::steady_clock::time_point lastShown_;  ///< the first update waits one interval
};

}  // namespace vessaro::grab
