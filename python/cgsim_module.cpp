// SPDX-License-Identifier: LGPL-2.1-or-later
// The extension module _cgsim beneath the package cgsim (cgsim/): the simulated
// cards' control calls (<vessaro/CGSim.h>) for Python tests. It links the same
// libcgsim as the Vessaro libraries, so it drives the simulator a capture
// object of either generation uses.
#include <pybind11/pybind11.h>

#include <string>

#include <vessaro/CGSim.h>
#include <vessaro/CGVideo.h>

#include "GilReleased.h"

namespace py = pybind11;
using vessaro::python::GilReleased;

namespace {

// Card numbers below 1 are refused with a ValueError; card 0 gives "card 0 does not exist...".
// Every caller runs this before giving up the GIL, so the exception is raised with the GIL held.
// Numbers above the last card pass on to the simulator unchanged.
void CheckCard(int card) {
  if (card < 1) {
    throw py::value_error("card " + std::to_string(card) +
                          " does not exist: cards are numbered from 1 (channel 0 is card 1)");
  }
}

}  // namespace

PYBIND11_MODULE(_cgsim, module) {
  module.doc() =
      "Control of the simulated frame-grabber cards, for tests: how many cards, the frame "
      "rate, the bytes of the frames, the signal, unplugging, failures. It drives the one "
      "simulator of the process, the one a vessaro1.Vessaro or vessaro2.CVessaro captures from "
      "(unless VESSARO_CARD_SDK=v4l2 chose real cards). Cards are numbered from 1: channel 0 is "
      "card 1. Every call may wait for the cards' snap threads and releases the GIL meanwhile.";
  using Release = py::call_guard<vessaro::python::GilReleased>;
  // The call guard releases the GIL around the C call only. Arguments are converted beforehand,
  // with the GIL still held.
  module.def("reset", &CGSimReset, py::arg("card_total") = 4, Release(),
             "Back to a clean state with ``card_total`` cards (0 to 16): all closed and "
             "unprogrammed, nothing snapping, frame rate 0 (frames only from deliver_frames), "
             "the test pattern, tracing on. Open capture objects lose their cards: reset "
             "before making one.");
  module.def("set_frame_rate", &CGSimSetFrameRate, py::arg("frames_per_second"), Release(),
             "Free-running rate of every started card; 0 stops free running.");
  module.def("get_frame_rate", &CGSimGetFrameRate, Release(), "The free-running rate in force.");
  module.def(
      "deliver_frames",
      [](int card, int count) {
        // The check comes first because raising needs the GIL, which the next line gives up until
        // the lambda returns.
        CheckCard(card);
        GilReleased released;
        return CGSimDeliverFrames(card, count);
      },
      py::arg("card"), py::arg("count") = 1,
      "Captures ``count`` frames on a snapping card, each converted by the library before "
      "this returns. Returns how many were delivered (0 when the card does not snap).");
  module.def(
      "set_frame",
      [](int card, py::object data) {
        CheckCard(card);
        // A null pointer with size 0 is how the simulator is told to return to its test pattern.
        if (data.is_none()) {
          GilReleased released;
          CGSimSetFrame(card, nullptr, 0);
          return;
        }
        // Casting the memoryview to "B" views any C-contiguous buffer as flat unsigned bytes, so
        // size counts bytes: a (2, 3) uint16 array gives 12. A buffer that is not contiguous fails
        // here, with the GIL still held.
        py::buffer_info buffer =
            py::reinterpret_borrow<py::buffer>(py::memoryview(data).attr("cast")("B")).request();
        // Declared after buffer, so it is destroyed first. The GIL is taken back before the
        // buffer's view is released, and the data stays pinned for the whole C call.
        GilReleased released;
        CGSimSetFrame(card, buffer.ptr, static_cast<size_t>(buffer.size));
      },
      py::arg("card"), py::arg("data"),
      "Every frame the card captures from now on holds these bytes (any C-contiguous buffer: "
      "bytes, a NumPy array), laid out in the card's format and output window: width x height "
      "bytes for the 8-bit formats, B, G, R per pixel for format 1. Shorter data is padded "
      "with zeros, longer data cut. None returns to the test pattern.");
  module.def(
      "set_source_image",
      [](int card, py::object path) {
        CheckCard(card);
        std::string file;
        // os.fsencode takes a str, bytes or path-like object and gives bytes in the file system's
        // encoding, which are kept as a std::string for the call without the GIL.
        if (!path.is_none()) file = py::bytes(py::module_::import("os").attr("fsencode")(path));
        int code = 0;
        {
          GilReleased released;
          code = CGSimSetSourceImage(card, file.empty() ? nullptr : file.c_str());
        }
        if (code == CG_ERR_NO_CARD)
          throw py::value_error("card " + std::to_string(card) + " does not exist");
        // Any other nonzero code is reported as a missing or unreadable file. %R formats the path
        // argument with its repr.
        if (code != 0) {
          PyErr_Format(PyExc_FileNotFoundError, "no picture the simulator can read at %R",
                       path.ptr());
          throw py::error_already_set();
        }
      },
      py::arg("card"), py::arg("path"),
      "The card replays a picture file, or the pictures of a folder in name order, scaled to "
      "its output window. None returns to the test pattern.");
  module.def(
      "set_signal",
      [](int card, bool present) {
        CheckCard(card);
        GilReleased released;
        CGSimSetSignal(card, present ? 1 : 0);
      },
      py::arg("card"), py::arg("present"),
      "The card's input has a signal or not; without one the frames are black and the "
      "channel's state is NO_SIGNAL.");
  module.def(
      "remove_card",
      [](int card) {
        CheckCard(card);
        GilReleased released;
        CGSimRemoveCard(card);
      },
      py::arg("card"),
      "The card goes away as an unplugged device does: its snap ends and its channel's "
      "state becomes GONE, until reset().");
  module.def(
      "fail_call",
      [](const std::string& name, int code, int times) {
        // There is no card check here: the call names an SDK function, not a card. The name is
        // copied into a std::string while the GIL is still held.
        GilReleased released;
        CGSimFailCall(name.c_str(), code, times);
      },
      py::arg("call_name"), py::arg("code"), py::arg("times") = 1,
      "The next ``times`` calls of the SDK function ``call_name`` (\"BeginCGCard\", "
      "\"CGStartSnapEx\", ...) return ``code`` and do nothing else.");
  module.def(
      "trace",
      [] {
        GilReleased released;
        // The trace text is copied into a std::string before the GIL comes back. pybind11 converts
        // it to a str after the lambda returns, with the GIL held again.
        return std::string(CGSimTrace());
      },
      "The SDK calls since the last reset or clear_trace, one line each.");
  module.def("clear_trace", &CGSimClearTrace, Release(), "Empties the trace.");
  module.def(
      "set_trace_enabled",
      [](bool on) {
        GilReleased released;
        CGSimSetTraceEnabled(on ? 1 : 0);
      },
      py::arg("enabled"), "Turns the trace on or off.");
  module.def(
      "frames_captured",
      [](int card) {
        CheckCard(card);
        GilReleased released;
        // Card numbers above the last card are passed on unchecked. What comes back for them is up
        // to the simulator.
        return CGSimFramesCaptured(card);
      },
      py::arg("card"), "Frames the card captured since the reset.");
  module.def("set_static_memory_size", &CGSimSetStaticMemorySize, py::arg("size"), Release(),
             "Size of the cards' static memory in bytes; its contents become zero.");
  module.def("get_static_memory_size", &CGSimGetStaticMemorySize, Release(),
             "The size of the cards' static memory in bytes.");
}
