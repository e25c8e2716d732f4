// SPDX-License-Identifier: LGPL-2.1-or-later
#include "MessageBridge.h"

#include "GilReleased.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace py = pybind11;

namespace vessaro::python {
namespace {

// Set by the atexit hook; from then on no message enters Python.
std::atomic<bool> gPythonGone{false};
// Deliveries between their check of gPythonGone and their return; the atexit
// hook waits for them (with the GIL released) before the interpreter goes on
// to finalise.
std::atomic<int> gDeliveries{0};
// The callable messages go to; None for the logger. Read and written with the
// GIL held; a strong reference the module keeps until exit.
PyObject* gHandler = nullptr;
void (*gBeforeExit)() = nullptr;
void (*gSetHandler)(VessaroMessageHandler) = nullptr;
// Set while this thread runs the Python side of a message.
thread_local bool tInHandler = false;

bool Finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing();
#else
  return _Py_IsFinalizing();
#endif
}

void ToStderr(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

// The level the logger gets: the library's error boxes are errors, the rest
// (settings it corrected) warnings.
int LevelOf(const char* caption) {
  return std::strncmp(caption, "Error", 5) == 0 ? 40 : 30;  // logging.ERROR, logging.WARNING
}

// GIL held.
void DeliverInPython(const char* caption, const char* text) {
  tInHandler = true;
  struct Leave {
    ~Leave() { tInHandler = false; }
  } leave;
  try {
    auto decode = [](const char* utf8) {
      PyObject* decoded = PyUnicode_DecodeUTF8(utf8, std::strlen(utf8), "replace");
      if (decoded == nullptr) throw py::error_already_set();
      return py::reinterpret_steal<py::str>(decoded);
    };
    py::str pyCaption = decode(caption);
    py::str pyText = decode(text);
    if (gHandler != nullptr && gHandler != Py_None) {
      py::reinterpret_borrow<py::object>(gHandler)(pyCaption, pyText);
    } else {
      py::module_::import("logging").attr("getLogger")("vessaro").attr("log")(
          LevelOf(caption), "%s: %s", pyCaption, pyText);
    }
  } catch (py::error_already_set& error) {
    // A handler that raises must not unwind into the library.
    error.discard_as_unraisable("vessaro message handler");
  } catch (const std::exception& error) {
    ToStderr(caption, text);
  }
}

// The library's handler; any thread.
void Deliver(const char* caption, const char* text) {
  gDeliveries.fetch_add(1);
  if (gPythonGone.load() || !Py_IsInitialized() || Finalizing()) {
    ToStderr(caption, text);
  } else {
    PyGILState_STATE state = PyGILState_Ensure();
    DeliverInPython(caption, text);
    PyGILState_Release(state);
  }
  gDeliveries.fetch_sub(1);
}

// atexit: the module's objects are closed while messages still reach Python,
// then messages stop and the deliveries under way end.
void AtExit() {
  {
    GilReleased released;
    if (gBeforeExit != nullptr) gBeforeExit();
    gPythonGone.store(true);
    gSetHandler(nullptr);
    // A delivery under way waits for the GIL this thread has released; none
    // calls the handler for long, but a bound keeps exit from hanging on one
    // that does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gDeliveries.load() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  Py_CLEAR(gHandler);
}

}  // namespace

bool InMessageHandler() { return tInHandler; }

void InstallMessageBridge(py::module_& module, void (*setHandler)(VessaroMessageHandler),
                          void (*beforeExit)()) {
  gSetHandler = setHandler;
  gBeforeExit = beforeExit;
  gHandler = Py_NewRef(Py_None);
  module.def(
      "set_message_handler",
      [](py::object handler) {
        if (!handler.is_none() && !PyCallable_Check(handler.ptr())) {
          throw py::type_error("set_message_handler takes a callable (caption, text) or None");
        }
        PyObject* earlier = gHandler;
        gHandler = handler.inc_ref().ptr();
        Py_XDECREF(earlier);
      },
      py::arg("handler"),
      "Sends the library's messages to ``handler(caption, text)``, two str, called once\n"
      "per message on the thread that ran into the problem (a library thread too) with\n"
      "the GIL held. ``None`` restores the default: the logger ``\"vessaro\"`` of the\n"
      "logging module, level ERROR for the captions \"Error\" and \"Error message\",\n"
      "WARNING for the others. A handler must not call a capture object (that raises\n"
      "RuntimeError; get_channel_status excepted); an exception it raises is reported\n"
      "as unraisable and dropped. From interpreter exit on, messages go to stderr.");
  py::module_::import("atexit").attr("register")(py::cpp_function(&AtExit));
  setHandler(&Deliver);
}

}  // namespace vessaro::python
