// SPDX-License-Identifier: LGPL-2.1-or-later
// The extension module _vessaro1 beneath the package vessaro1 (vessaro1/):
// class Vessaro of generation 1, its stitched picture as a NumPy array, and
// its messages through Python (python/bridge/MessageBridge.h). The package
// adds frames().
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "CaptureMethods.h"
#include "CaptureObject.h"
#include "FrameFigures.h"
#include "Generation1.h"
#include "MessageBridge.h"
#include "ModuleClaim.h"
#include "Pictures.h"

namespace py = pybind11;
using namespace vessaro::python;

namespace {

using PyVessaro = CaptureObject<Vessaro>;
using Turn = PyVessaro::Turn;

// The picture pointer starts null and is filled only through the library's MergeImage call, so a
// null afterwards means the settings gave no picture and the call returns None. Otherwise the
// picture goes to ArrayOwning, which makes the returned array.
py::object MergeImage(PyVessaro& self) {
  Turn turn(self);
  IplImage* picture = nullptr;
  turn.run([&](Vessaro& library) { return library.MergeImage(&picture); });
  if (picture == nullptr) return py::none();
  return ArrayOwning(picture);
}

// The FrameInfo of the last picture of every camera in use.
py::list PictureFrameInfos(PyVessaro& self) {
  // One Turn serves every channel's call. A channel whose GetPictureFrameInfo returns false is
  // skipped, so the list can be shorter than kChannels, and a position in it is not a channel
  // number. For example, if only channel 1 fails, positions 0, 1 and 2 hold channels 0, 2 and 3.
  Turn turn(self);
  py::list infos;
  for (int channel = 0; channel < vessaro::host::kChannels; ++channel) {
    // The info is zeroed afresh for each channel, so no channel starts from the fields another
    // channel's call wrote.
    VessaroFrameInfo info{};
    if (turn.run([&](Vessaro& library) { return library.GetPictureFrameInfo(channel, &info); })) {
      infos.append(ToPython(info));
    }
  }
  return infos;
}

}  // namespace

// The cards are claimed before anything is registered. If the claim throws, pybind11 turns that
// into an import error, and the module is left without its class or functions.
PYBIND11_MODULE(_vessaro1, module) {
  ClaimTheCardsAtImport<Vessaro>();
  module.doc() =
      "Vessaro generation 1: live pictures of up to four cameras on frame-grabber cards, "
      "stitched side by side into one 8-bit grey picture, as a NumPy array.\n\n"
      "Settings come from CardSetting.ini in the settings folder: settings_dir= or "
      "set_settings_folder, else the environment variable VESSARO_SETTINGS_DIR (where a missing "
      "file is created with the defaults), else the first of ~/.config/vessaro, the "
      "interpreter's folder and " VESSARO_SYSTEM_SETTINGS_DIR " that holds it. Library messages go to the logger \"vessaro\" (set_message_handler). One "
      "generation per process: vessaro2 cannot be imported beside this module. See "
      "docs/python.md.";
  AddFrameFigures(module);
  AddSettingsFolder<Vessaro>(module);
  // The bridge gets the generation's setter for the library's message handler and the function
  // that closes every open object, to call as it needs.
  InstallMessageBridge(module, vessaro::host::GenerationTraits<Vessaro>::Info().setMessageHandler,
                       &OpenObjects::closeAll);

  py::class_<PyVessaro> cls(module, "Vessaro",
                            "The generation-1 capture object. A context manager: leaving the "
                            "with block closes it.");
  // settings_dir defaults to None, and SettingsDirArgument turns whatever Python passes into the
  // string the capture object is built with.
  cls.def(py::init([](py::object settingsDir) {
            return std::make_unique<PyVessaro>(SettingsDirArgument(settingsDir));
          }),
          py::arg("settings_dir") = py::none(),
          "Reads CardSetting.ini from the settings folder (``settings_dir``, else as "
          "set_settings_folder says; a folder named so gets the defaults when the file is "
          "missing) and opens the cameras' channels; stopped. FileNotFoundError when no place of "
          "the settings rule holds the file. Problems (no card, a file that cannot be read) go "
          "to the message handler, and the object goes on.")
      .def(
          "init_card",
          [](PyVessaro& self) {
            // InitCard runs inside the turn, and its result is what Python receives.
            Turn turn(self);
            return turn.run([](Vessaro& library) { return library.InitCard(); });
          },
          "Programs every channel in use from the settings and makes the stitching ready. "
          "Returns True.")
      .def(
          "update_setting",
          [](PyVessaro& self) {
            Turn turn(self);
            // The lambda returns nothing, so Python receives None.
            turn.run([](Vessaro& library) { library.UpdateSetting(); });
          },
          "Stops snapping, reloads CardSetting.ini, reopens and programs the cards and restarts "
          "snapping if it ran. Waits in other threads end with None.")
      .def("merge_image", &MergeImage,
           "A new (height, width) uint8 array: the cameras' newest frames side by side (each "
           "turned first when rotateDirection asks), grey. None when the settings give no "
           "picture.")
      .def("_picture_frame_infos", &PictureFrameInfos,
           "The FrameInfo of the last merge_image of every camera in use, in camera order.");
  // The methods both generations share are added last, on the same class object, after the
  // generation-specific ones.
  AddCaptureMethods<PyVessaro, Vessaro>(cls);
}
