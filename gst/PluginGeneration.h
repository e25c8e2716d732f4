// SPDX-License-Identifier: LGPL-2.1-or-later
// The generation a plugin serves: libgstvessaro1 links Plugin1.cpp (Vessaro),
// libgstvessaro2 links Plugin2.cpp (CVessaro). The element, the shared
// capture and the message router are the same code in both, built into each
// plugin, and ask this for everything that differs.
#pragma once

#include <memory>

#include "Capture.h"

namespace vessaro::gst {

struct PluginGeneration {
  const host::GenerationInfo& info;
  /// Opens the generation's capture (host::OpenCapture<Library>).
  std::unique_ptr<host::Capture> (*open)(const host::CaptureOptions& options,
                                         host::OpenProblem& problem);
  /// Who holds the cards while the plugin's capture runs, for the other
  /// generation's refusal: "vessaro1src (libvessaro1.so.1)".
  const char* holder;
  /// The element's metadata: its long name and description.
  const char* longName;
  const char* description;
};

/// The plugin's generation; defined by its plugin definition. Thread: any.
const PluginGeneration& ThisPlugin();

}  // namespace vessaro::gst
