// The folder the Vessaro libraries read and write their settings file in
// ("CardSetting.ini" for generation 1, "CardConfig.xml" for generation 2).
//
// In order of precedence:
//  1. the folder given to VessaroSetSettingsFolder;
//  2. the environment variable VESSARO_SETTINGS_DIR, when set and not empty;
//  3. the folder of the host executable (the process's main module).
#pragma once

#include <vessaro/Export.h>

extern "C" {
/// Chooses the settings folder for capture objects made from now on. Returns
/// 1 when it is in force. Returns 0, changing nothing, while a capture object
/// of this library lives (destroy it first), or when `folder` is not an
/// existing folder. A null or empty `folder` goes back to VESSARO_SETTINGS_DIR
/// or the executable's folder. Thread: any.
VESSARO_API int VessaroSetSettingsFolder(const char* folder);
}
