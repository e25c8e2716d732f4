// SPDX-License-Identifier: LGPL-2.1-or-later
// What the card channels accept, the same in both generations; tools check
// settings against these without building the channel layer.
#pragma once

#include <climits>

#include <vessaro/CGVideo.h>

namespace vessaro {

/// Channel records in a capture object; more channels in the settings use 4.
inline constexpr int kMaxChannels = 4;
/// Largest picture width or height; a channel with a larger one gets no frame buffer.
inline constexpr int kMaxFrameSide = 4096;

/// The whole numbers a setting takes as it stands.
struct ValueRange {
  int low = INT_MIN;
  int high = INT_MAX;
  constexpr bool holds(long long value) const { return value >= low && value <= high; }
};

/// Channels (cameras) a capture object drives.
inline constexpr ValueRange kChannelCountRange{1, kMaxChannels};
/// A picture's width or height; outside it a channel gets no frame buffer.
inline constexpr ValueRange kFrameSideRange{1, kMaxFrameSide};
/// The card formats (tagVIDEO_FORMAT); outside it a channel gets no frame buffer.
inline constexpr ValueRange kVideoFormatRange{VIDEO_FORMAT_YUV422, VIDEO_FORMAT_LIMIT8};
/// Brightness, contrast, hue and saturation; of any other value the card gets the low 8 bits.
inline constexpr ValueRange kAdjustmentRange{0, 255};

}  // namespace vessaro
