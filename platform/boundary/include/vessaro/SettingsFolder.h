// SPDX-License-Identifier: LGPL-2.1-or-later
// The folder the Vessaro libraries read and write their settings file in
// ("CardSetting.ini" for generation 1, "CardConfig.xml" for generation 2).
//
// In order of precedence:
//  1. the folder given to VessaroSetSettingsFolder;
//  2. the environment variable VESSARO_SETTINGS_DIR, when set and not empty;
//  3. the folder of the host executable (the process's main module).
//
// VESSARO_SETTINGS_DIR is read each time a settings file is looked for
// (construction, UpdateSetting, GetCardParam, SetCardParam); a relative one
// is taken in the current folder of that moment. When it names no existing
// folder, the library has no settings folder: it reads and writes no
// settings file anywhere (never the executable's folder instead), and the
// message about the file names the variable and what it holds. Generation 1
// then goes on with its defaults, generation 2 stays unconfigured.
//
// Every message about a settings file names the file in force, with its
// folder.
#pragma once

#include <vessaro/Export.h>

extern "C" {
/// Chooses the settings folder for capture objects made from now on, and for
/// GetCardParam and SetCardParam. A relative `folder` is taken in the current
/// folder once, when the call is made. Returns 1 when it is in force.
/// Returns 0, changing nothing, while a capture object of this library lives
/// (made and not yet destroyed, also one left unconfigured: destroy it
/// first), or when `folder` is not an existing folder (missing, or a file in
/// its place); each refusal is told once through the message handler
/// (caption "Settings warning"), naming the folder still in force. A null or
/// empty `folder` goes back to VESSARO_SETTINGS_DIR or the executable's
/// folder. Thread: any; a capture object made on another thread at the same
/// time sees either folder whole.
VESSARO_API int VessaroSetSettingsFolder(const char* folder);
}
