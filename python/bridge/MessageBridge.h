// SPDX-License-Identifier: LGPL-2.1-or-later
// Library messages into Python: the handler a module installs in its library
// (VessaroSetMessageHandler) hands each message to the Python callable chosen
// with set_message_handler, by default to the logger "vessaro".
//
// Messages come on the host's thread inside a call (whose GIL the module has
// released) and on the library's own threads (the snap thread). Each takes
// the GIL for its delivery only. Once the interpreter begins to shut down
// (the module's atexit hook), messages go to standard error instead and
// nothing calls into Python again.
#pragma once

#include <pybind11/pybind11.h>

#include <vessaro/MessageHandler.h>

namespace vessaro::python {

/// Installs the bridge through `setHandler` (the library's
/// VessaroSetMessageHandler), adds set_message_handler to `module`, and runs
/// `beforeExit` (GIL released) from an atexit hook, before messages stop
/// reaching Python: the module closes its capture objects there. Once, at
/// import; GIL held.
void InstallMessageBridge(pybind11::module_& module, void (*setHandler)(VessaroMessageHandler),
                          void (*beforeExit)());

/// True on a thread while it runs the Python message handler: the capture
/// object refuses calls from there, since the library may be waiting for the
/// very thread that reports (a stop waits for the snap thread). Any thread.
bool InMessageHandler();

}  // namespace vessaro::python
