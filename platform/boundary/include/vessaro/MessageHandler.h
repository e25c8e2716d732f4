// SPDX-License-Identifier: LGPL-2.1-or-later
// The message box of the Vessaro libraries.
//
// Where the original library showed a warning box (no card found, a card that
// failed to open or start, a settings file that cannot be read, a setting the
// library had to correct), the library calls the host's message handler with
// the box's caption and text. Texts are UTF-8.
//
// A host that wants to know which channel a message is about, without reading
// it out of the text, installs a message receiver instead: it gets the same
// caption and text with the channel and card beside them.
#pragma once

#include <vessaro/Export.h>

/// Receives one message box. Called on the thread that ran into the problem
/// (the host's thread for every exported call; the card SDK's snap thread
/// for a card whose snap ended by itself, its device gone); the library
/// waits until the handler returns, as it waited for the user to close the
/// box. The strings
/// are borrowed for the duration of the call. A handler must not call back
/// into the capture object that reported.
typedef void (*VessaroMessageHandler)(const char* caption, const char* text);

/// One message box with what it is about. A plain record the library owns;
/// borrowed by the receiver for the duration of its call.
typedef struct VessaroMessage {
  const char* caption;  ///< the box's caption, UTF-8
  const char* text;     ///< the box's text, UTF-8, as a message handler gets it
  /// The channel the message is about, counted from 0 as the capture
  /// object's calls count it; -1 when it is about no one channel (a settings
  /// file, the card count, a failed call).
  int channel;
  /// The card of that channel, counted from 1 as the texts and the card SDK
  /// count it (channel N is on card N + 1); 0 when `channel` is -1.
  int card;
} VessaroMessage;

/// Receives one message box with its channel and card; called as a
/// VessaroMessageHandler is (same threads, same waiting, same rules).
typedef void (*VessaroMessageReceiver)(const VessaroMessage* message);

extern "C" {
/// Installs the message handler for this library; null restores the default,
/// which writes one line "caption: text" to standard error. Removes a
/// message receiver installed before.
/// Thread: any; takes effect for messages reported after it returns.
VESSARO_API void VessaroSetMessageHandler(VessaroMessageHandler handler);

/// Installs a message receiver for this library in place of the message
/// handler (which it removes); null restores the default, as
/// VessaroSetMessageHandler(nullptr) does. Thread: any; takes effect for
/// messages reported after it returns.
VESSARO_API void VessaroSetMessageReceiver(VessaroMessageReceiver receiver);
}
