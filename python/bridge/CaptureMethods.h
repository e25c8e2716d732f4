// SPDX-License-Identifier: LGPL-2.1-or-later
// The methods both generations' capture classes share, by the same names:
// the C++ calls in snake case, the frame figures, the wait, the health, the
// context manager and close, and module-level set_settings_folder.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <filesystem>
#include <optional>
#include <string>

#include "CaptureObject.h"
#include "FrameFigures.h"
#include "GilReleased.h"

namespace vessaro::python {

/// Adds the shared methods to `cls`, whose C++ type `Object` derives from
/// CaptureObject<Library>.
template <class Object, class Library>
void AddCaptureMethods(pybind11::class_<Object>& cls) {
  namespace py = pybind11;
  using Turn = typename CaptureObject<Library>::Turn;
  cls.def(
         "capture",
         [](Object& self) {
           // The Turn takes the object's call lock only inside run(), with the GIL released, and
           // raises RuntimeError on a message handler's thread. The lock is freed when the lambda
           // returns.
           Turn turn(self);
           return turn.run([](Library& library) { return library.Capture(); });
         },
         "Switches snapping on when it is off and off when it is on; returns the new status "
         "(CARD_CAPTURING 3 or CARD_STOPPED 0). Starting sets every channel's frame counters to "
         "0; stopping wakes every wait_frame.")
      .def(
          "query_card_status",
          [](Object& self) {
            // Cast so that Python receives the plain number (3 or 0) rather than the C++ type.
            Turn turn(self);
            return static_cast<int>(
                turn.run([](Library& library) { return library.QueryCardStatus(); }));
          },
          "The capture status: CARD_CAPTURING (3) or CARD_STOPPED (0).")
      .def(
          "get_frame_info",
          [](Object& self, int channel) {
            // Checked before taking a turn, so a channel outside 0 to kChannels - 1 raises
            // ValueError without waiting for another thread's call.
            CheckChannel(channel);
            Turn turn(self);
            VessaroFrameInfo info{};
            // A false answer means the settings do not use the channel. ChannelNotInUse raises
            // ValueError and never returns, so `info` is converted only after the library filled
            // it.
            if (!turn.run([&](Library& library) { return library.GetFrameInfo(channel, &info); })) {
              ChannelNotInUse(channel);
            }
            return ToPython(info);
          },
          py::arg("channel"),
          "The figures of the newest frame of ``channel`` (from 0) as they are now: "
          "frame_number -1 before the first. ValueError for a channel not in use.")
      .def(
          "get_picture_frame_info",
          [](Object& self, int channel) {
            // The same order as get_frame_info: range check first, then the turn, then the library
            // call.
            CheckChannel(channel);
            Turn turn(self);
            VessaroFrameInfo info{};
            if (!turn.run([&](Library& library) {
                  return library.GetPictureFrameInfo(channel, &info);
                })) {
              ChannelNotInUse(channel);
            }
            return ToPython(info);
          },
          py::arg("channel"),
          "The figures of the frame the last picture call took from ``channel``: those of the "
          "frame the picture holds (frame_number -1 when it took none). ValueError for a "
          "channel not in use.")
      .def(
          "wait_frame",
          [](Object& self, int channel, int64_t afterFrameNumber,
             std::optional<double> timeout) -> py::object {
            // waitFrame takes no Turn. It waits in slices of at most 100 ms with the GIL released,
            // so a capture() or close() from another thread ends the wait.
            auto info = self.waitFrame(channel, afterFrameNumber, timeout);
            // An empty optional stands for a timeout, a stop, a restart and a close alike; all of
            // these reach Python as None.
            if (!info) return py::none();
            return ToPython(*info);
          },
          py::arg("channel"), py::arg("after_frame_number") = -1, py::arg("timeout") = py::none(),
          "Waits until ``channel`` holds a frame numbered above ``after_frame_number`` and "
          "returns its FrameInfo (as get_frame_info). Returns None at the timeout (seconds, a "
          "float; None waits without limit), when snapping is off or stops, restarts "
          "(update_setting) or the object is closed meanwhile. The card numbers frames from 1 "
          "at each start: pass -1 (any frame) after a start, then the frame_number last got.\n\n"
          "The GIL is released while waiting; other threads may call the object meanwhile (a "
          "capture() that stops snapping ends the wait). Ctrl-C (KeyboardInterrupt) ends it "
          "within a tenth of a second. ValueError for a channel not in use.")
      .def(
          "get_channel_status",
          [](Object& self, int channel) {
            // anyThread does not wait for the call lock either. It keeps the object from closing
            // while ChannelStatus fills `status`, and raises ValueError once closed.
            CheckChannel(channel);
            VessaroChannelStatus status{};
            self.anyThread([&](typename CaptureObject<Library>::Generation& generation) {
              return generation.ChannelStatus(channel, status);
            });
            return ToPython(status);
          },
          py::arg("channel"),
          "The health of ``channel`` (from 0): a ChannelStatus with state (a ChannelState), "
          "last_error, frames_per_second and device. Any thread.")
      .def(
          "close", [](Object& self) { self.close(); },
          "Stops snapping and closes the cards; later calls raise ValueError. Threads in "
          "wait_frame get None. Closing again does nothing.")
      .def_property_readonly(
          "closed", [](Object& self) { return self.closed(); }, "True once closed.")
      .def("__enter__", [](py::object self) { return self; })
      .def(
          "__exit__",
          [](Object& self, py::object, py::object, py::object) {
            // close() does nothing on an object already closed, so leaving a block after an
            // explicit close is harmless.
            self.close();
            // Returning False tells Python not to swallow the block's exception.
            return false;
          },
          "Closes the object, also when the block ends with an exception (which goes on).");
}

/// Adds set_settings_folder and the status constants to `module`, the module
/// of generation `Library`.
template <class Library>
void AddSettingsFolder(pybind11::module_& module) {
  namespace py = pybind11;
  // The values that capture() and query_card_status() return, exposed as plain ints.
  module.attr("CARD_STOPPED") = static_cast<int>(CardStopped);
  module.attr("CARD_CAPTURING") = static_cast<int>(CardCapturing);
  module.def(
      "set_settings_folder",
      [](py::object path) {
        // Stays empty for None. An empty str also ends up empty, and both mean going back to the
        // settings rule.
        std::string folder;
        if (!path.is_none()) {
          // os.fsencode turns a str or os.PathLike into bytes in the file system's encoding, the
          // same conversion SettingsDirArgument applies to settings_dir=.
          folder = py::bytes(py::module_::import("os").attr("fsencode")(path));
        }
        int ok = 0;
        {
          // The GIL is released around the library call, like the other calls into the library
          // here.
          GilReleased released;
          // An empty folder is passed as null, which the library takes as the request to go back
          // to its default rule.
          ok = host::Generation<Library>::SetSettingsFolder(folder.empty() ? nullptr
                                                                            : folder.c_str());
        }
        // The module records the folder only after the library accepted it. It is made absolute so
        // that later objects are unaffected by a change of the current directory. If absolute
        // fails, the ignored error leaves an empty text.
        if (ok) {
          std::error_code ignored;
          ChosenSettingsFolder<Library>() =
              folder.empty() ? std::string() : std::filesystem::absolute(folder, ignored).string();
          return;
        }
        std::error_code error;
        // A refusal is told apart here: a path that is no existing directory raises
        // NotADirectoryError quoting the argument's repr (%R). Any other refusal becomes the
        // RuntimeError below.
        if (!std::filesystem::is_directory(folder, error)) {
          PyErr_Format(PyExc_NotADirectoryError, "the settings folder %R is not an existing folder",
                       path.ptr());
          // Carries the exception that PyErr_Format already set up through pybind11 unchanged.
          throw py::error_already_set();
        }
        throw std::runtime_error(
            "the settings folder cannot change while a capture object is open: close it first");
      },
      py::arg("path"),
      "Chooses the folder in which capture objects made from now on read (and generation 1 "
      "writes) their settings file, as their settings_dir= does. ``None`` or \"\" goes back to "
      "the settings rule: the environment variable VESSARO_SETTINGS_DIR, else the first of "
      "~/.config/vessaro, the interpreter's folder and " VESSARO_SYSTEM_SETTINGS_DIR
      " that holds the file. NotADirectoryError for a path that is no folder; RuntimeError "
      "while a capture object is open.");
}

}  // namespace vessaro::python
