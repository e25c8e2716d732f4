// SPDX-License-Identifier: LGPL-2.1-or-later
// The generation-2 settings: the loader that reads "CardConfig.xml" into a
// plain CardConfig value (CardConfig.cpp), and the module-wide state that
// holds the settings in force with the reader the capture object opened (one
// per process, made when the library is loaded; CardConfigModule.cpp, apart,
// so that a tool linking only the loader carries no second copy of it).
// gen2/CardConfig.sample.xml is a commented example of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vessaro/CVessaro.h>

#include "Nodaris.h"

namespace vessaro {

inline constexpr const char* kCardConfigFileName = "CardConfig.xml";

/// Generation 2's settings as read from one CardConfig.xml: a plain value,
/// owning nothing but its records. The library keeps the one in force
/// module-wide (TheCardConfig); a tool may load its own from any file.
struct CardConfig {
  int32_t channelCount = 0;   ///< Capture elements in use, 0 to 4
  int32_t crystalSelect = 0;  ///< 1 for card type "qp", 0 for "cg", else unchanged
  int32_t videoFormat = 0;    ///< tagVIDEO_FORMAT code of every channel, as read
  int32_t videoSource = 0;    ///< video input handed to every card
  int32_t sourceIndex = 0;    ///< index within videoSource
  int32_t assemblyType = 0;   ///< stored; nothing acts on it
  std::vector<ChannelSetting> channelSettings;  ///< exactly channelCount records
};

/// The settings in force, module-wide: one per process, made when the library
/// is loaded (every number 0, no channel) and replaced whole by
/// OpenCardConfig and ReloadCardConfig. Host's thread; the snap thread never
/// reads it (the channel records carry what it needs).
const CardConfig& TheCardConfig();

/// Path of the settings file as the capture object opens it: the settings
/// folder in force followed by "//CardConfig.xml" (two slashes, as the
/// Windows library built it; the system reads them as one). Empty when there
/// is no settings folder, so that opening it fails.
std::string CardConfigFilePath();

/// Construction's step: opens CardConfig.xml in the settings folder on the
/// module's reader and loads it into TheCardConfig(), then shows what the
/// loader reported. False when the file cannot be opened (missing, not a
/// regular file, not well-formed XML, no settings folder): `why` then
/// names the file and the reason, the reader stays closed and the settings
/// in force stay as they were. Host's thread, with no capture object
/// snapping.
bool OpenCardConfig(std::string& why);

/// UpdateSetting's step: loads the file that OpenCardConfig opened again into
/// TheCardConfig(), reading it anew when it changed on disk; a file that
/// changed but cannot be read or parsed any more is reported and the contents
/// read before are used. Shows what the loader reported and the unknown
/// names, as OpenCardConfig does. Does nothing while
/// no file is open. Host's thread, with snapping stopped.
void ReloadCardConfig();

/// The loader: reads the settings from `reader`, which must be open, and
/// returns them. Touches no state of the library: `before` supplies only the
/// crystal selection kept when the card type matches neither name, and
/// every problem goes into `notices` (one text each, naming the file) rather
/// than to the user; the caller decides how to tell. Any thread, one reader
/// per thread.
///
/// The card type is lower-cased byte by byte with tolower and must then equal
/// "qp" (crystalSelect 1) or "cg" (0); blanks around it count. What the file
/// leaves out reads as 0 (a missing Rotate is ROTATE_CW90). Values the loader
/// corrects or ignores, each with one notice:
/// - more than four Capture elements: the first four are used (channelCount 4);
/// - a Rotate outside 0 to 3: ROTATE_NONE;
/// - negative crop margins: kept as read (the picture call counts them as 0);
/// - a card type matching neither name: crystalSelect unchanged;
/// - a value present but not a whole decimal number in int range: 0.
/// Without a notice, because the channel layer refuses and reports them when
/// it opens the channels: a VideoFormat outside 0 to 6 (kept as read) and
/// picture sizes (width and height kept as read, a non-number as 0).
CardConfig LoadCardConfig(const CNodaris& reader, const CardConfig& before,
                          std::vector<std::string>& notices);

}  // namespace vessaro
