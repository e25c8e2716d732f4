// SPDX-License-Identifier: LGPL-2.1-or-later
// The seventeen entries of "CardSetting.ini": section and key names as the
// file holds them (GBK, code page 936, bytes) and the CardParam field each
// one fills, in the order in which the file is read and written. Three
// sections: the card settings, the stitching settings and the picture
// adjustment settings. mergeWidth[0] and [4] have no entry. Each entry also
// holds the values the capture object takes as they stand, which
// `vessaro-settings set` enforces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <vessaro/Vessaro.h>

#include "ChannelLimits.h"

namespace vessaro {

struct CardSettingEntry {
  const char* section;                  ///< GBK bytes, e.g. 采集卡设置
  const char* key;                      ///< GBK bytes, e.g. 连接摄像头数量
  const char* fieldName;                ///< the field in CardParam, e.g. "mergeWidth[1]"
  int32_t& (*field)(CardParam& param);  ///< that field of `param`
  ValueRange range;                     ///< the values the capture object takes as they stand
};

inline constexpr size_t kCardSettingEntryCount = 17;

/// Constant; any thread.
extern const std::array<CardSettingEntry, kCardSettingEntryCount> kCardSettingEntries;

/// The value of `entry`'s field in a record that is only read.
inline int32_t FieldValue(const CardSettingEntry& entry, const CardParam& param) {
  // The accessor hands out a reference for loading; here it is only read.
  return entry.field(const_cast<CardParam&>(param));
}

}  // namespace vessaro
