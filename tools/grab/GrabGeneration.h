// SPDX-License-Identifier: LGPL-2.1-or-later
// What the capture demo needs to know of its generation beyond the hosting
// layer (host/Capture.h): the program's names and its "In force" line. The
// demo's logic (GrabRun.h) is shared; each program links one of Grab1.cpp
// and Grab2.cpp with its generation's library.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Capture.h"

namespace vessaro::grab {

struct GrabGeneration {
  const host::GenerationInfo& info;
  // From `info`, by the names the option parser reads.
  int number;                    ///< 1 or 2
  const char* settingsFileName;  ///< "CardSetting.ini"
  const char* pictureCall;       ///< "MergeImage"

  const char* toolName;             ///< "vessaro1-grab"
  const char* description;          ///< one line for --help
  const char* defaultOutputFolder;  ///< "vessaro1-pictures", in the current folder
  /// Opens the generation's capture (host::OpenCapture<Library>).
  std::unique_ptr<host::Capture> (*open)(const host::CaptureOptions& options,
                                         host::OpenProblem& problem);
  /// The settings in force, one line for the user: what the library takes
  /// from `settingsFile`, the file the capture read. Thread: the tool's main
  /// thread.
  std::string (*describeSettings)(const std::filesystem::path& settingsFile);
};

/// The generation this program is built with; defined by Grab1.cpp or
/// Grab2.cpp.
const GrabGeneration& ThisGeneration();

}  // namespace vessaro::grab
