// SPDX-License-Identifier: LGPL-2.1-or-later
// VessaroSetSettingsFolder, the settings folder in force and the count of
// live capture objects.
#include <vessaro/SettingsFolder.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "FileIo.h"
#include "Guarded.h"
#include "HostPath.h"
#include "MessageBox.h"
#include "SettingsLocation.h"

namespace vessaro::boundary {
namespace {

// One lock covers both values, so the check of the live count and the write of the choice in
// SetSettingsFolder happen together with any constructor or destructor.
std::mutex gMutex;          // guards gChosenFolder and gLiveObjects
std::string gChosenFolder;  // absolute; empty: none chosen
int gLiveObjects = 0;       // capture objects alive in this library

// Absolute, lexically normal, no trailing separator (the root stays "/").
std::string Absolute(const std::string& folder) {
  std::error_code error;
  // If making the path absolute fails, the text as given is normalised instead.
  std::filesystem::path path = std::filesystem::absolute(folder, error);
  if (error) path = folder;
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Why `folder` is no existing folder; empty when it is one.
std::string NotAFolder(const std::string& folder) {
  struct stat info {};
  // A failing stat (missing folder, no permission) is described by its errno.
  if (::stat(folder.c_str(), &info) != 0) return fileio::SystemReason(errno);
  if (!S_ISDIR(info.st_mode)) {
    const char* kind = fileio::NonRegularKind(info.st_mode);
    // A kind NonRegularKind does not name is reported as "a file".
    return std::string("it is ") + (kind != nullptr ? kind : "a file") + ", not a folder";
  }
  return {};
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The folder in force, described for a message.
std::string InForce(const SettingsLocation& location) {
  // An empty directory means there is no folder, so the message shows the problem instead.
  return location.directory.empty() ? "none (" + location.problem + ")" : location.directory;
}

}  // namespace

SettingsLocation FindSettingsFolder() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // A chosen folder wins; the lock is released before the environment and file system are
    // consulted.
    if (!gChosenFolder.empty()) return {gChosenFolder, {}};
  }
  const char* variable = std::getenv(kSettingsFolderVariable);
  // An empty variable counts as unset.
  if (variable != nullptr && *variable != '\0') {
    const std::string folder = Absolute(variable);
    const std::string why = NotAFolder(folder);
    if (why.empty()) return {folder, {}};
    // A bad variable yields no folder rather than falling back to the host executable's folder.
    return {{},
            std::string(kSettingsFolderVariable) + " names " + Quoted(variable) +
                ", which is not an existing folder (" + why + "): create that folder, or unset " +
                kSettingsFolderVariable + " to use the folder of the host executable"};
  }
  win32::HostLocation host = win32::FindHostExecutable();
  return {std::move(host.directory), std::move(host.problem)};
}

std::string SettingsFilePath(const std::string& fileName) {
  std::string directory = FindSettingsFolder().directory;
  if (directory.empty()) return {};
  // Only the root already ends in '/', so no separator is doubled.
  if (directory.back() != '/') directory += '/';
  return directory + fileName;
}

LiveCaptureObject::LiveCaptureObject() {
  std::lock_guard<std::mutex> lock(gMutex);
  ++gLiveObjects;
}

LiveCaptureObject::~LiveCaptureObject() {
  std::lock_guard<std::mutex> lock(gMutex);
  --gLiveObjects;
}

namespace {

int SetSettingsFolder(const char* folder) {
  const bool back = folder == nullptr || *folder == '\0';
  // Made absolute and checked before locking, against the current folder of this call.
  const std::string chosen = back ? std::string() : Absolute(folder);
  const std::string why = back ? std::string() : NotAFolder(chosen);
  std::string refusal;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // A live object refuses the call even when the folder is valid or the call goes back.
    if (gLiveObjects > 0) {
      refusal = "a capture object of this library lives (" + std::to_string(gLiveObjects) +
                " in all); destroy it first, then choose the folder";
    } else if (!why.empty()) {
      refusal = Quoted(folder) + " is not an existing folder (" + why + ")";
    } else {
      // An empty choice clears the previous one, so FindSettingsFolder falls back to the variable
      // or host folder.
      gChosenFolder = chosen;
      return 1;
    }
  }
  // Told outside the lock: the handler may call back into the library.
  ShowMessageBox(kCaptionSettings,
                 "VessaroSetSettingsFolder(" +
                     (back ? std::string(folder ? "\"\"" : "null") : Quoted(folder)) +
                     ") is refused: " + refusal + ". The settings folder stays " +
                     InForce(FindSettingsFolder()) + ".");
  return 0;
}

}  // namespace
}  // namespace vessaro::boundary

extern "C" int VessaroSetSettingsFolder(const char* folder) {
  // Anything thrown is reported and the call returns 0.
  return vessaro::boundary::Guarded("VessaroSetSettingsFolder", 0, [folder] {
    return vessaro::boundary::SetSettingsFolder(folder);
  });
}
