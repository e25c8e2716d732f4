// The generation-2 settings, read from "CardConfig.xml" into module-wide state:
// one instance per process, constructed when the library is loaded and
// destroyed when it is unloaded. gen2/CardConfig.sample.xml is a commented
// example of the file.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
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
  int32_t videoFormat = 0;    ///< tagVIDEO_FORMAT code of every channel, as read
  int32_t videoSource = 0;    ///< video input handed to every card
  int32_t sourceIndex = 0;    ///< index within videoSource
  int32_t assemblyType = 0;   ///< stored; nothing acts on it
  std::vector<ChannelSetting> channelSettings;  ///< exactly channelCount records
};

/// The module-wide settings: the one access point, safe from other static
/// initialisers (built on first use; the library's load uses it once, so it
/// exists before the host runs). At load every number is 0, channelSettings is
/// empty and xmlReader is closed. Host's thread, except channelLocks.
CardConfig& TheCardConfig();

/// Path of the settings file as the capture object opens it: the host
/// executable's directory followed by "//CardConfig.xml" (two slashes, as the
/// Windows library built it; the system reads them as one). Empty when the
/// host executable's directory cannot be told, so that opening it fails.
std::string CardConfigFilePath();

/// Reads the open file through xmlReader into every field but channelLocks and
/// xmlReader; channelSettings is emptied and refilled, so it then holds exactly
/// channelCount records. Does nothing while xmlReader is closed.
///
/// First refreshes xmlReader, so a reload sees the user's edits; a file that
/// changed but cannot be read or parsed any more is reported and the contents
/// read before are used.
///
/// The card type is lower-cased byte by byte with tolower and must then equal
/// "qp" (crystalSelect 1) or "cg" (0); blanks around it count. What the file
/// leaves out reads as 0 (a missing Rotate is ROTATE_CW90). Values the library
/// corrects or ignores, each reported once per load:
/// - more than four Capture elements: the first four are used (channelCount 4);
/// - a Rotate outside 0 to 3: ROTATE_NONE;
/// - negative crop margins: kept as read (the picture call counts them as 0);
/// - a card type matching neither name: crystalSelect unchanged;
/// - a value present but not a whole decimal number in int range: 0.
/// Not reported here, because the channel layer refuses and reports them when
/// it opens the channels: a VideoFormat outside 0 to 6 (kept as read) and
/// picture sizes (width and height kept as read, a non-number as 0).
///
/// Reports go through the message box with the caption "Settings warning",
/// naming the file, the element, the value found and what is used instead;
/// they are shown after the load is complete. Host's thread, with snapping
/// stopped (the snap thread reads videoFormat).
void LoadCardConfig();

}  // namespace vessaro
