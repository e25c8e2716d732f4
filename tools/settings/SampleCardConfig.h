// SPDX-License-Identifier: LGPL-2.1-or-later
// The commented sample CardConfig.xml (gen2/CardConfig.sample.xml), built into
// the tool so `vessaro-settings init` can write it from anywhere.
#pragma once

#include <string_view>

namespace vessaro::tools {

/// The sample's bytes: two channels, the second turned and cropped. Constant.
std::string_view SampleCardConfig();

}  // namespace vessaro::tools
