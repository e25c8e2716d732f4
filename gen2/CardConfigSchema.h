// SPDX-License-Identifier: LGPL-2.1-or-later
// The one description of "CardConfig.xml": every value the library reads,
// where it stands in the file, how the loader takes it, the values the
// capture object takes as they stand, and what a new channel holds. The
// loader (CardConfig.cpp), the check of names the library does not know
// (CardConfigCheck.cpp) and `vessaro-settings set`, `init --channels` and
// `add-channel` all read this table; the elements of the file are the ones
// its paths name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CardConfig.h"
#include "ChannelLimits.h"

namespace vessaro {

inline constexpr const char* kCardConfigRoot = "/Config";
/// The element of one channel's values, once per channel in channel order.
inline constexpr const char* kCapturePath = "/Config/Capture";

/// How the loader takes a value and what it reports about it.
enum class ValueReading {
  kCardType,  ///< "qp" or "cg" in any case (kCardTypes); any other text is reported
  kNumber,    ///< a whole number; a text that is none is reported and reads 0
  kSize,      ///< a whole number the channel layer checks and reports; read as it is
  kMargin,    ///< as kNumber, and a negative one is reported (it counts as 0)
  kTurn,      ///< a tagRotateType; a number outside 0 to 3 is reported and reads 3
};

/// One value of the file: an element's text, or an attribute of an element.
struct CardConfigValue {
  const char* name;       ///< as `vessaro-settings set` names it: "videoFormat", "crop.left"
  const char* path;       ///< its element: "/Config/CardParam/VideoFormat", "/Config/Capture/Crop"
  const char* attribute;  ///< the attribute of that element, or null for the element's text
  ValueReading reading;
  ValueRange range;  ///< the numbers the capture object takes as they stand
  int32_t CardConfig::*card;         ///< the card setting it fills; null for channel values
  int32_t ChannelSetting::*channel;  ///< the channel setting it fills; null for card values
  int32_t newChannel;                ///< what a channel added by the tools holds

  /// True for the values of a Capture element, one per channel.
  bool perChannel() const;
};

inline constexpr size_t kCardConfigValueCount = 16;

/// The values in file order: the card settings, then the values of one
/// Capture. Constant; any thread.
extern const std::array<CardConfigValue, kCardConfigValueCount> kCardConfigValues;

/// The card types the CardType text names, lower case, with the crystal
/// selection each gives.
struct CardTypeName {
  const char* name;
  int32_t crystalSelect;
};
inline constexpr std::array<CardTypeName, 2> kCardTypes = {{{"qp", 1}, {"cg", 0}}};

/// The name of the element at `path`: the last part ("Capture").
std::string ElementNameOf(std::string_view path);

/// The value named `name` (as `set` names it) among the card values or the
/// channel values; null when none is.
const CardConfigValue* FindCardConfigValue(std::string_view name, bool perChannel);

/// The elements directly inside the element at `path` ("/Config" for the
/// root's children), in file order; empty for an element that holds only text
/// or attributes, or one the file does not have.
std::vector<std::string> CardConfigChildren(std::string_view path);

/// The attributes the library reads of the element at `path`, in file order.
std::vector<std::string> CardConfigAttributes(std::string_view path);

}  // namespace vessaro
