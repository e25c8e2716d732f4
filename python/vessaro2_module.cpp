// SPDX-License-Identifier: LGPL-2.1-or-later
// The Python module vessaro2: class CVessaro of generation 2, its pictures as
// NumPy arrays (python/bridge/Pictures.h), and its messages through Python
// (python/bridge/MessageBridge.h).
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "CaptureMethods.h"
#include "CaptureObject.h"
#include "FrameFigures.h"
#include "Generation2.h"
#include "GilReleased.h"
#include "MessageBridge.h"
#include "ModuleClaim.h"
#include "Pictures.h"

namespace py = pybind11;
using namespace vessaro::python;

namespace {

/// A CVessaro as Python holds it, with the shapes of the pictures its
/// channels gave last (read and written with the GIL held).
class PyCVessaro;
std::set<PyCVessaro*>& Objects();

class PyCVessaro : public CaptureObject<CVessaro> {
 public:
  explicit PyCVessaro(const std::string& settingsDir) : CaptureObject(settingsDir) {
    Objects().insert(this);
  }
  ~PyCVessaro() override { Objects().erase(this); }
  std::array<std::optional<PictureShape>, vessaro::host::kChannels> shapes;
};
using Turn = PyCVessaro::Turn;

// The generation-2 objects of this module that live; GIL held.
std::set<PyCVessaro*>& Objects() {
  static std::set<PyCVessaro*> objects;
  return objects;
}

std::unique_ptr<PyCVessaro> Make(py::object settingsDir) {
  for (PyCVessaro* other : Objects()) {
    if (!other->closed()) {
      throw std::runtime_error(
          "another CVessaro of this process is open: generation 2 serves one capture object at "
          "a time (its settings are the library's); close the other first");
    }
  }
  return std::make_unique<PyCVessaro>(SettingsDirArgument(settingsDir));
}

std::string ChannelName(int channel) { return vessaro::host::ChannelLabel(channel); }

// A picture the library made in place of the one it was handed: kept for the
// next call of the channel, copied into `out` or a new array.
py::array_t<uint8_t> FromKept(PyCVessaro& self, int channel, IplImage* picture,
                              const py::object& out) {
  IplImage*& kept = self.kept()[channel];
  if (kept != picture) cvReleaseImage(&kept);
  kept = picture;
  const PictureShape shape = ShapeOf(*picture);
  self.shapes[channel] = shape;
  py::array_t<uint8_t> target =
      out.is_none() ? NewArray(shape) : CheckOut(out, shape, ChannelName(channel));
  uint8_t* bytes = target.mutable_data();
  GilReleased released;
  CopyPicture(*picture, bytes);
  return target;
}

py::array_t<uint8_t> ChannelImage(PyCVessaro& self, int channel, const py::object& out) {
  CheckChannel(channel);
  const std::optional<PictureShape> known = self.shapes[channel];
  if (known && SlotFits(*known)) {
    // The library's copy lands in the array itself.
    py::array_t<uint8_t> target =
        out.is_none() ? NewArray(*known) : CheckOut(out, *known, ChannelName(channel));
    ArraySlot slot(target.mutable_data(), *known);
    Turn turn(self);
    IplImage* picture = slot.header();
    const int ok =
        turn.run([&](CVessaro& library) { return library.GetChannelImage(channel, &picture); });
    const bool filled = slot.filled(picture);
    if (!ok) {
      self.shapes[channel].reset();
      ChannelNotInUse(channel);
    }
    if (filled) return target;
    return FromKept(self, channel, picture, out);  // the size changed meanwhile
  }
  // First call, or rows the library pads: its own picture, then a copy.
  Turn turn(self);
  IplImage* picture = nullptr;
  const int ok = turn.run([&](CVessaro& library) {
    // The library refills it, or releases it and makes another.
    picture = std::exchange(self.kept()[channel], nullptr);
    const int made = library.GetChannelImage(channel, &picture);
    if (!made) self.kept()[channel] = picture;  // left as it was
    return made;
  });
  if (!ok) {
    self.shapes[channel].reset();
    ChannelNotInUse(channel);
  }
  return FromKept(self, channel, picture, out);
}

py::list CaptureImage(PyCVessaro& self) {
  // Arrays for the channels whose shape the last call told, as slots.
  size_t known = 0;
  while (known < self.shapes.size() && self.shapes[known]) ++known;
  std::vector<py::array_t<uint8_t>> arrays(known);
  std::vector<std::unique_ptr<ArraySlot>> slots(known);
  for (size_t i = 0; i < known; ++i) {
    if (!SlotFits(*self.shapes[i])) continue;
    arrays[i] = NewArray(*self.shapes[i]);
    slots[i] = std::make_unique<ArraySlot>(arrays[i].mutable_data(), *self.shapes[i]);
  }
  Turn turn(self);
  std::vector<IplImage*> pictures(known);
  turn.run([&](CVessaro& library) {
    for (size_t i = 0; i < known; ++i) {
      pictures[i] = slots[i] ? slots[i]->header() : std::exchange(self.kept()[i], nullptr);
    }
    library.GetCaptureImage(&pictures);
  });
  py::list result;
  for (size_t i = 0; i < pictures.size() && i < self.shapes.size(); ++i) {
    if (i < known && slots[i] && slots[i]->filled(pictures[i])) {
      result.append(arrays[i]);
    } else {
      result.append(FromKept(self, static_cast<int>(i), pictures[i], py::none()));
    }
  }
  for (size_t i = pictures.size(); i < known; ++i) {
    if (slots[i]) slots[i]->filled(nullptr);  // the library released it
  }
  for (size_t i = pictures.size(); i < self.shapes.size(); ++i) self.shapes[i].reset();
  return result;
}

// For the benchmark: the C++ GetChannelImage refilling one picture, `count`
// times; nanoseconds of each call.
std::vector<int64_t> TimeChannelImage(PyCVessaro& self, int channel, int count) {
  CheckChannel(channel);
  Turn turn(self);
  return turn.run([&](CVessaro& library) {
    std::vector<int64_t> times;
    IplImage* picture = nullptr;
    for (int i = 0; i < count; ++i) {
      const auto start = std::chrono::steady_clock::now();
      library.GetChannelImage(channel, &picture);
      times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count());
    }
    cvReleaseImage(&picture);
    return times;
  });
}

const char* const kFrames = R"(
def frames(self, channel=0, timeout=None):
    """Yields ``(pictures, infos)`` for each new frame of ``channel``: the
    pictures of get_capture_image() and the FrameInfo of each
    (get_picture_frame_info). Waits with wait_frame, never polls; a frame that
    comes while the loop body runs is yielded next, earlier ones are skipped.
    Ends when wait_frame gives None: at the timeout (seconds between frames),
    when snapping stops or restarts, or when the object is closed."""
    last = -1
    while True:
        info = self.wait_frame(channel, last, timeout)
        if info is None:
            return
        pictures = self.get_capture_image()
        infos = [self.get_picture_frame_info(i) for i in range(len(pictures))]
        last = max(info.frame_number, infos[channel].frame_number if channel < len(infos) else -1)
        yield pictures, infos
)";

}  // namespace

PYBIND11_MODULE(vessaro2, module) {
  ClaimTheCardsAtImport<CVessaro>();
  module.doc() =
      "Vessaro generation 2: live pictures of up to four cameras on frame-grabber cards, one "
      "turned and cropped picture per channel, as NumPy arrays.\n\n"
      "Settings come from CardConfig.xml in the settings folder: settings_dir= or "
      "set_settings_folder, else the environment variable VESSARO_SETTINGS_DIR, else the first "
      "of ~/.config/vessaro, the interpreter's folder and " VESSARO_SYSTEM_SETTINGS_DIR
      " that holds it. Pictures are uint8 arrays: (height, width) "
      "for the 8-bit grey formats 5 and 6, (height, width, 3) with the bytes B, G, R for every "
      "other format (0 to 4), as OpenCV's cv2 expects them. Library messages go to the "
      "logger \"vessaro\" (set_message_handler). One generation per process: vessaro1 cannot "
      "be imported beside this module. See docs/python.md.";
  AddFrameFigures(module);
  AddSettingsFolder<CVessaro>(module);
  InstallMessageBridge(module, vessaro::host::GenerationTraits<CVessaro>::Info().setMessageHandler,
                       &OpenObjects::closeAll);

  py::class_<PyCVessaro> cls(module, "CVessaro",
                             "The generation-2 capture object: one at a time per process. "
                             "A context manager: leaving the with block closes it.");
  cls.def(py::init(&Make), py::arg("settings_dir") = py::none(),
          "Reads CardConfig.xml from the settings folder (``settings_dir``, else as "
          "set_settings_folder says) and opens every channel in use; stopped. "
          "FileNotFoundError when no place of the settings rule holds the file. Problems (no "
          "card, a settings file that cannot be read, none in a folder named so) go to the "
          "message handler and leave the object without channels (update_setting tries again). "
          "RuntimeError while another CVessaro of the process is open.")
      .def(
          "init_card",
          [](PyCVessaro& self) {
            Turn turn(self);
            return turn.run([](CVessaro& library) { return library.InitCard(); });
          },
          "Programs every channel in use from the settings. Returns True.")
      .def(
          "update_setting",
          [](PyCVessaro& self) {
            Turn turn(self);
            turn.run([](CVessaro& library) { library.UpdateSetting(); });
            self.shapes = {};
          },
          "Stops snapping, reloads CardConfig.xml, reopens and programs the cards and restarts "
          "snapping if it ran. Waits in other threads end with None.")
      .def("get_capture_image", &CaptureImage,
           "A list with one new array per channel, in channel order, stopping at a channel "
           "whose format or size the library refused: the channel's newest frame (all zero "
           "before the first), turned and cropped by its settings. (height, width) uint8 for "
           "the 8-bit formats, (height, width, 3) B, G, R for the others.")
      .def("get_channel_image", &ChannelImage, py::arg("channel"), py::arg("out") = py::none(),
           "Channel ``channel``'s picture, turned and cropped as get_capture_image makes it. "
           "With ``out`` (a writable C-contiguous uint8 array of the picture's shape) it is "
           "filled in place and returned: one copy, nothing allocated; any other ``out`` raises "
           "ValueError naming the shape needed. ValueError for a channel not in use. "
           "get_picture_frame_info(channel) then describes the picture.")
      .def("_time_channel_image", &TimeChannelImage, py::arg("channel"), py::arg("count"),
           "For the benchmark: nanoseconds of each of ``count`` C++ GetChannelImage calls "
           "refilling one picture.");
  AddCaptureMethods<PyCVessaro, CVessaro>(cls);

  py::dict scope;
  py::exec(kFrames, scope);
  cls.attr("frames") = scope["frames"];
}
