// SPDX-License-Identifier: LGPL-2.1-or-later
// The message box: where the libraries would show a warning box with no owner
// window and an OK button, they make one call of the host's message handler
// (or receiver), or write a line to standard error when the host set none.
#pragma once

#include <string>

namespace vessaro::boundary {

/// Caption of the boxes shown at construction (no card, settings file missing).
inline constexpr const char* kCaptionErrorMessage = "Error message";
/// Caption of the boxes of a card that fails to open or start snapping.
inline constexpr const char* kCaptionError = "Error";
/// Caption of the notices about settings the library had to correct.
inline constexpr const char* kCaptionSettings = "Settings warning";
/// Caption of the notices about a card that mended a fault by itself and
/// snaps on (a restart of its streaming).
inline constexpr const char* kCaptionWarning = "Warning";

/// What a box is about, handed to a message receiver beside the text: a
/// channel from 0 and its card from 1, or neither.
struct MessageSubject {
  int channel = -1;
  int card = 0;
};

/// Shows a warning box and returns once the user (the handler) closed it.
/// A null text shows an empty box. Thread: the caller's.
void ShowMessageBox(const char* caption, const char* text, MessageSubject subject = {});
inline void ShowMessageBox(const char* caption, const std::string& text,
                           MessageSubject subject = {}) {
  ShowMessageBox(caption, text.c_str(), subject);
}

}  // namespace vessaro::boundary
