// SPDX-License-Identifier: LGPL-2.1-or-later
#include "LibraryEntry.h"

#include <dlfcn.h>

#include <vessaro/CGSim.h>

#include "CaptureSource.h"

namespace vessaro::gst {

void* LibraryEntry(const char* soname, const char* name) {
  // The plugin links the library, so it is loaded: RTLD_NOLOAD finds it by
  // its soname and only adds a reference, which stays (the library stays
  // loaded with the plugin anyway).
  void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
  return handle ? dlsym(handle, name) : nullptr;
}

// The plugin's own generation library: VESSARO_GENERATION_SONAME is set by the
// build (libvessaro1.so.1 or libvessaro2.so.2).
int SetSettingsFolder(const char* folder) {
  using Call = int (*)(const char*);
  static const auto call =
      reinterpret_cast<Call>(LibraryEntry(VESSARO_GENERATION_SONAME, "VessaroSetSettingsFolder"));
  return call ? call(folder) : 0;
}

void SetMessageHandler(void (*handler)(const char*, const char*)) {
  using Call = void (*)(void (*)(const char*, const char*));
  static const auto call =
      reinterpret_cast<Call>(LibraryEntry(VESSARO_GENERATION_SONAME, "VessaroSetMessageHandler"));
  if (call) call(handler);
}

void StandardFrameRate(const std::string& sdk, int& numerator, int& denominator) {
  numerator = 25;
  denominator = 1;
  if (sdk != "sim") return;
  // The simulator runs at its own rate (CGSIM_FPS, 25 by default).
  gst_util_double_to_fraction(CGSimGetFrameRate(), &numerator, &denominator);
  if (numerator <= 0) {
    numerator = 0;
    denominator = 1;
  }
}

}  // namespace vessaro::gst
