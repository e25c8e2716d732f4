// SPDX-License-Identifier: LGPL-2.1-or-later
// The message box of the Vessaro libraries.
//
// Where the original library showed a warning box (no card found, a card that
// failed to open or start, a settings file that cannot be read, a setting the
// library had to correct), the library calls the host's message handler with
// the box's caption and text. Texts are UTF-8.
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

extern "C" {
/// Installs the message handler for this library; null restores the default,
/// which writes one line "caption: text" to standard error.
/// Thread: any; takes effect for messages reported after it returns.
VESSARO_API void VessaroSetMessageHandler(VessaroMessageHandler handler);
}
