// SPDX-License-Identifier: LGPL-2.1-or-later
// The extension module _vessaro2 beneath the package vessaro2 (vessaro2/):
// class CVessaro of generation 2, its pictures as NumPy arrays
// (python/bridge/Pictures.h), and its messages through Python
// (python/bridge/MessageBridge.h). The package adds frames().
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <ctime>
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
/// channels gave last (read and written with the GIL held) and what its
/// picture calls keep between calls.
class PyCVessaro;
std::set<PyCVessaro*>& Objects();

class PyCVessaro : public CaptureObject<CVessaro> {
 public:
  explicit PyCVessaro(const std::string& settingsDir) : CaptureObject(settingsDir) {
    Objects().insert(this);
  }
  ~PyCVessaro() override {
    Objects().erase(this);
    for (IplImage*& picture : hostPictures) cvReleaseImage(&picture);
  }
  std::array<std::optional<PictureShape>, vessaro::host::kChannels> shapes;
  /// The header each channel's picture call lays over its array, and the
  /// vector get_capture_image hands the library; used inside a turn.
  std::array<ArraySlot, vessaro::host::kChannels> slots;
  std::vector<IplImage*> pictures;
  /// For the benchmark (_time_capture_image): the vector a C++ host keeps and
  /// hands back to every GetCaptureImage. Used inside a turn.
  std::vector<IplImage*> hostPictures;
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
    uint8_t* bytes = target.mutable_data();
    Turn turn(self);
    IplImage* picture = nullptr;
    const int ok = turn.run([&](CVessaro& library) {
      picture = self.slots[channel].lay(bytes, *known);
      return library.GetChannelImage(channel, &picture);
    });
    const bool filled = self.slots[channel].filled(picture);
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
  // New arrays for the channels whose shape the last call told, for the
  // library to fill through their slots.
  size_t known = 0;
  while (known < self.shapes.size() && self.shapes[known]) ++known;
  std::array<py::object, vessaro::host::kChannels> arrays;  // null handles, unlike array_t's
  std::array<uint8_t*, vessaro::host::kChannels> bytes{};
  for (size_t i = 0; i < known; ++i) {
    if (!SlotFits(*self.shapes[i])) continue;
    py::array_t<uint8_t> array = NewArray(*self.shapes[i]);
    bytes[i] = array.mutable_data();
    arrays[i] = std::move(array);
  }
  Turn turn(self);
  std::vector<IplImage*>& pictures = self.pictures;
  turn.run([&](CVessaro& library) {
    pictures.assign(known, nullptr);
    for (size_t i = 0; i < known; ++i) {
      pictures[i] = bytes[i] != nullptr ? self.slots[i].lay(bytes[i], *self.shapes[i])
                                        : std::exchange(self.kept()[i], nullptr);
    }
    library.GetCaptureImage(&pictures);
  });
  py::list result;
  for (size_t i = 0; i < pictures.size() && i < self.shapes.size(); ++i) {
    if (i < known && bytes[i] != nullptr && self.slots[i].filled(pictures[i])) {
      result.append(std::move(arrays[i]));
    } else {
      result.append(FromKept(self, static_cast<int>(i), pictures[i], py::none()));
    }
  }
  for (size_t i = pictures.size(); i < known; ++i) {
    if (bytes[i] != nullptr) self.slots[i].filled(nullptr);  // the library released it
  }
  for (size_t i = pictures.size(); i < self.shapes.size(); ++i) self.shapes[i].reset();
  pictures.clear();  // they are the arrays' and the kept pictures now
  return result;
}

// For the benchmark: the CPU time of the calling thread, in nanoseconds, as
// Python's time.thread_time_ns() tells it. Time the machine's other
// processes take while a call runs is not the call's.
int64_t ThreadTimeNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// For the benchmark: the C++ GetChannelImage refilling one picture, `count`
// times; the thread's CPU nanoseconds of each call.
std::vector<int64_t> TimeChannelImage(PyCVessaro& self, int channel, int count) {
  CheckChannel(channel);
  Turn turn(self);
  return turn.run([&](CVessaro& library) {
    std::vector<int64_t> times;
    IplImage* picture = nullptr;
    for (int i = 0; i < count; ++i) {
      const int64_t start = ThreadTimeNs();
      library.GetChannelImage(channel, &picture);
      times.push_back(ThreadTimeNs() - start);
    }
    cvReleaseImage(&picture);
    return times;
  });
}

// For the benchmark: the C++ call beneath get_capture_image(), GetCaptureImage,
// as a host makes it, handing back the same vector (hostPictures) from call
// to call, `count` times; the thread's CPU nanoseconds of each call.
std::vector<int64_t> TimeCaptureImage(PyCVessaro& self, int count) {
  Turn turn(self);
  return turn.run([&](CVessaro& library) {
    std::vector<int64_t> times;
    for (int i = 0; i < count; ++i) {
      const int64_t start = ThreadTimeNs();
      library.GetCaptureImage(&self.hostPictures);
      times.push_back(ThreadTimeNs() - start);
    }
    return times;
  });
}

}  // namespace

PYBIND11_MODULE(_vessaro2, module) {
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
           "For the benchmark: the thread's CPU nanoseconds of each of ``count`` C++ "
           "GetChannelImage calls refilling one picture.")
      .def("_time_capture_image", &TimeCaptureImage, py::arg("count"),
           "For the benchmark: the thread's CPU nanoseconds of each of ``count`` C++ "
           "GetCaptureImage calls, each handed back the vector of the call before, as a host "
           "does.");
  AddCaptureMethods<PyCVessaro, CVessaro>(cls);
}
