// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FrameFigures.h"

#include <cstring>
#include <string>

namespace py = pybind11;

namespace vessaro::python {
namespace {

// The module's ChannelState class; set at import, kept for the module's life.
PyObject* gChannelState = nullptr;

// What a ChannelStatus holds once made: the state as a ChannelState member.
struct ChannelStatusValue {
  // The library's status as it was passed to ToPython. The last_error, frames_per_second and
  // device properties read from this copy, so they do not change when the channel does.
  VessaroChannelStatus status;
  // The ChannelState member for status.state, made once in ToPython. Every read of the state
  // property hands back this same object instead of converting again.
  py::object state;
};

// The device field is a fixed-size char array that need not end in a zero. strnlen stops at the
// first zero or at the array's end, so an array of N bytes with no zero gives N characters and
// nothing past them is read.
std::string Device(const VessaroChannelStatus& status) {
  return std::string(status.device, strnlen(status.device, sizeof status.device));
}

}  // namespace

void AddFrameFigures(py::module_& module) {
  py::class_<VessaroFrameInfo>(module, "FrameInfo", "The figures of a channel's frame (read only).")
      .def_readonly("frame_number", &VessaroFrameInfo::frameNumber,
                    "The card's number for the frame: 1 for the first frame after each start; "
                    "-1 when there is none yet.")
      .def_readonly("capture_time_ns", &VessaroFrameInfo::captureTimeNs,
                    "CLOCK_MONOTONIC nanoseconds (time.monotonic_ns()) at which the frame reached "
                    "the library; 0 with no frame.")
      .def_readonly("frames_converted", &VessaroFrameInfo::framesConverted,
                    "Frames converted since snapping last started.")
      .def_readonly("frames_lost", &VessaroFrameInfo::framesLost,
                    "Frames lost since snapping last started (numbered by the card but never "
                    "converted).")
      .def("__repr__", [](const VessaroFrameInfo& info) {
        return "FrameInfo(frame_number=" + std::to_string(info.frameNumber) +
               ", capture_time_ns=" + std::to_string(info.captureTimeNs) +
               ", frames_converted=" + std::to_string(info.framesConverted) +
               ", frames_lost=" + std::to_string(info.framesLost) + ")";
      });

  // The functional IntEnum call takes a list of (name, value) pairs, and the order of this list
  // sets the members' order. The cast to int makes each value a plain Python int, whatever the
  // underlying type of the C enum.
  py::list members;
  for (auto [name, value] : {std::pair{"UNUSED", VESSARO_CHANNEL_UNUSED},
                             {"STOPPED", VESSARO_CHANNEL_STOPPED},
                             {"RUNNING", VESSARO_CHANNEL_RUNNING},
                             {"NO_SIGNAL", VESSARO_CHANNEL_NO_SIGNAL},
                             {"FAILED", VESSARO_CHANNEL_FAILED},
                             {"GONE", VESSARO_CHANNEL_GONE}}) {
    members.append(py::make_tuple(name, static_cast<int>(value)));
  }
  // Passing module= sets the class's __module__ to this module's name, so that repr and pickling
  // look the class up here.
  py::object state = py::module_::import("enum").attr("IntEnum")(
      "ChannelState", members, py::arg("module") = module.attr("__name__"));
  state.attr("__doc__") =
      "What a channel is doing. UNUSED: not in use by the settings; STOPPED: opened, snapping "
      "off; RUNNING: snapping with a signal; NO_SIGNAL: snapping, no signal on the input (the "
      "frames are black); FAILED: opening, programming or starting the card failed (see "
      "last_error); GONE: the card's device went away while in use.";
  module.attr("ChannelState") = state;
  // This is a second strong reference, owned by gChannelState and never dropped. ToPython can keep
  // calling the class even if someone rebinds or deletes the module attribute.
  gChannelState = state.inc_ref().ptr();

  // The class wraps ChannelStatusValue rather than the C struct, so that state hands back an enum
  // member. Only ToPython makes instances, and none of the properties can be set.
  py::class_<ChannelStatusValue>(module, "ChannelStatus", "The health of a channel (read only).")
      .def_property_readonly(
          "state", [](const ChannelStatusValue& value) { return value.state; },
          "What the channel is doing, a ChannelState.")
      .def_property_readonly(
          "last_error", [](const ChannelStatusValue& value) { return value.status.lastError; },
          "The card SDK's code of the channel's last failure, 0 for none.")
      .def_property_readonly(
          "frames_per_second",
          [](const ChannelStatusValue& value) { return value.status.framesPerSecond; },
          "Frames converted per second over about the last second; 0 when frames stopped.")
      .def_property_readonly(
          "device", [](const ChannelStatusValue& value) { return Device(value.status); },
          "What the card is: \"simulated card 2\", \"/dev/video3\".")
      .def("__repr__", [](const ChannelStatusValue& value) {
        // The state prints as type name and member name, e.g. "ChannelState.RUNNING".
        // frames_per_second goes through Python's float repr, giving 25.0 rather than
        // std::to_string's "25.000000", and device is quoted by str's repr.
        return "ChannelStatus(state=" +
               std::string(py::str(py::type::handle_of(value.state).attr("__name__"))) + "." +
               std::string(py::str(value.state.attr("name"))) +
               ", last_error=" + std::to_string(value.status.lastError) + ", frames_per_second=" +
               std::string(py::repr(py::float_(value.status.framesPerSecond))) +
               ", device=" + std::string(py::repr(py::str(Device(value.status)))) + ")";
      });
}

// AddFrameFigures must have registered FrameInfo before this cast can find the type.
py::object ToPython(const VessaroFrameInfo& info) { return py::cast(info); }

py::object ToPython(const VessaroChannelStatus& status) {
  // Calling the IntEnum class with the int gives its member, e.g. VESSARO_CHANNEL_RUNNING becomes
  // ChannelState.RUNNING. A value that no member has raises ValueError, and it comes out here as
  // error_already_set. AddFrameFigures must have run first.
  py::object state = py::reinterpret_borrow<py::object>(gChannelState)(status.state);
  return py::cast(ChannelStatusValue{status, state});
}

}  // namespace vessaro::python
