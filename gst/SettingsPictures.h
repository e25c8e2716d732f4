// SPDX-License-Identifier: LGPL-2.1-or-later
// The pictures a settings file promises, read without a capture object and
// so without opening a card: what the device providers list. Each plugin
// links the definition of its generation (SettingsPictures1.cpp,
// SettingsPictures2.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vessaro::gst {

/// One picture the element can be started for.
struct PromisedPicture {
  int channel = 0;           ///< the element's channel; -1: generation 1's stitched picture
  const char* format = "";   ///< GStreamer's name: "GRAY8" or "BGR"
  int width = 0;             ///< 0: known only once the library makes it
  int height = 0;
};

/// The pictures of `file` (the generation's settings file), in channel
/// order. False, with `problem` for the log, when the file cannot be read or
/// gives no picture at all; a channel the library would refuse is left out,
/// with a line in `notes`. Reads the file only: no library object, no card.
/// Thread: any.
bool PicturesOfSettings(const std::filesystem::path& file, std::vector<PromisedPicture>& pictures,
                        std::string& problem, std::vector<std::string>& notes);

}  // namespace vessaro::gst
