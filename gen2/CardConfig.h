// The generation-2 settings, read from "CardConfig.xml" into module-wide state:
// one instance per process, constructed when the library is loaded and
// destroyed when it is unloaded.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include <vessaro/CVessaro.h>

#include "Nodaris.h"

namespace vessaro {

inline constexpr const char* kCardConfigFileName = "CardConfig.xml";

struct CardConfig {
  /// One per channel; each guards its channel's frame buffer between the snap
  /// thread and the picture call. Always valid (std::mutex needs no set-up).
  std::array<std::mutex, 4> channelLocks;
  /// The reader the file is opened and queried through. Host's thread only.
  CNodaris xmlReader;
  int32_t channelCount = 0;   ///< Capture elements in use, 0 to 4
  int32_t crystalSelect = 0;  ///< 1 for card type "qp", 0 for "cg", else unchanged
  int32_t videoFormat = 0;    ///< tagVIDEO_FORMAT code of every channel
  int32_t videoSource = 0;
  int32_t sourceIndex = 0;
  int32_t assemblyType = 0;   ///< stored; nothing acts on it
  std::vector<ChannelSetting> channelSettings;  ///< exactly channelCount records
};

/// The module-wide settings. Host's thread, except channelLocks.
CardConfig& TheCardConfig();

/// Path of the settings file as the capture object opens it: the host
/// executable's directory followed by "//CardConfig.xml".
std::string CardConfigFilePath();

/// Reads the open file through xmlReader into every field but channelLocks and
/// xmlReader. More than four Capture elements: the first four, with a warning;
/// a Rotate outside 0 to 3: ROTATE_NONE, with a warning; negative crop
/// margins: kept as read (the picture call counts them as 0), with a warning.
/// Each warning goes once per load through the message box. Host's thread.
void LoadCardConfig();

}  // namespace vessaro
