// SPDX-License-Identifier: LGPL-2.1-or-later
// The plugin's own generation library, called by name: its version node
// (VESSARO_1 or VESSARO_2) binds each C call to the library the plugin was
// built against, also when the other generation's library was loaded first.
#include <vessaro/CGSim.h>
#include <vessaro/MessageHandler.h>
#include <vessaro/SettingsFolder.h>

#include "CaptureSource.h"

namespace vessaro::gst {

int SetSettingsFolder(const char* folder) { return VessaroSetSettingsFolder(folder); }

void SetMessageReceiver(VessaroMessageReceiver receiver) { VessaroSetMessageReceiver(receiver); }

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
