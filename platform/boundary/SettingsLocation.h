// SPDX-License-Identifier: LGPL-2.1-or-later
// The folder in which the libraries read and write their settings file, and
// the count of live capture objects that keeps it fixed while any lives.
//
// In order of precedence: the folder given to VessaroSetSettingsFolder, the
// environment variable VESSARO_SETTINGS_DIR, the host executable's folder.
#pragma once

#include <string>

namespace vessaro::boundary {

inline constexpr const char* kSettingsFolderVariable = "VESSARO_SETTINGS_DIR";

/// The settings folder in force, or why there is none.
struct SettingsLocation {
  /// Absolute, without a trailing separator ("/" for the root); empty when
  /// there is no settings folder.
  std::string directory;
  /// When `directory` is empty, why, for a message: the host executable's
  /// folder cannot be told (no /proc), or VESSARO_SETTINGS_DIR names no
  /// existing folder. Empty otherwise.
  std::string problem;
};

/// The folder given to VessaroSetSettingsFolder; else VESSARO_SETTINGS_DIR
/// when set and not empty (a relative one taken in the current folder, read
/// anew on every call), which must name an existing folder: otherwise there
/// is no settings folder, never a quiet fall back to another; else the host
/// executable's folder. Thread: any.
SettingsLocation FindSettingsFolder();

/// `fileName` in the settings folder; empty when there is none (see
/// FindSettingsFolder().problem), so that the file is never looked for
/// somewhere else. Thread: any.
std::string SettingsFilePath(const std::string& fileName);

/// Held by each capture object from construction to destruction: while one
/// lives, VessaroSetSettingsFolder changes nothing, so that an object reads
/// and writes one file for all its life. Taken before the object looks for
/// its settings. Thread: any.
class LiveCaptureObject {
 public:
  LiveCaptureObject();
  ~LiveCaptureObject();
  LiveCaptureObject(const LiveCaptureObject&) = delete;
  LiveCaptureObject& operator=(const LiveCaptureObject&) = delete;
};

}  // namespace vessaro::boundary
