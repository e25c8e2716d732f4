// vessaro-settings show --sdk: which card and input the settings select on
// the card SDK named.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace vessaro::tools {

/// Lists the cards of `sdk` ("sim" or "v4l2") and, for V4L2, each card's
/// device with its inputs, marking the input that generation 1 (video source
/// 0, source index 1) and generation 2 (VideoSource and SourceIndex of
/// `directory`'s CardConfig.xml, when there is one) select. Reads the devices
/// only; changes nothing on them.
void ShowCardInputs(const std::string& sdk, const std::filesystem::path& directory,
                    std::ostream& out);

}  // namespace vessaro::tools
