// SPDX-License-Identifier: LGPL-2.1-or-later
// What the card channels accept, the same in both generations; tools check
// settings against these without building the channel layer.
#pragma once

namespace vessaro {

/// Channel records in a capture object; more channels in the settings use 4.
inline constexpr int kMaxChannels = 4;
/// Largest picture width or height; a channel with a larger one gets no frame buffer.
inline constexpr int kMaxFrameSide = 4096;

}  // namespace vessaro
