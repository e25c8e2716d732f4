// SPDX-License-Identifier: LGPL-2.1-or-later
// The settings file of generation 1, "CardSetting.ini", as the capture object
// uses it beyond GetCardParam and SetCardParam.
#pragma once

#include <string>
#include <vector>

#include <vessaro/Vessaro.h>

namespace vessaro {

inline constexpr const char* kCardSettingFileName = "CardSetting.ini";

/// Full path of "CardSetting.ini" in the settings folder in force; empty when
/// there is none (boundary::FindSettingsFolder says why).
std::string CardSettingFilePath();

/// GetCardParam that also tells what it could not take: one line for each
/// entry that is present but holds no whole number (the field keeps its
/// value), naming the file, the section and key in UTF-8, the text found and
/// the value kept; then one text (CardSettingCheck.h) when the file is saved
/// as UTF-8 or holds sections, keys or lines the library does not know. What
/// is read is exactly what GetCardParam reads. Returns what GetCardParam
/// returns.
int LoadCardParam(CardParam& param, std::vector<std::string>* problems);

/// LoadCardParam and SetCardParam on an explicit file instead of the one in
/// the settings folder (for tools that look at another folder). An absolute
/// path is used as given; a relative one is taken in the settings folder,
/// like the bare name. LoadCardParamFile leaves the name check out: a tool
/// runs CheckCardSettingText itself to list it all.
int LoadCardParamFile(const std::string& path, CardParam& param,
                      std::vector<std::string>* problems);
int StoreCardParamFile(const std::string& path, const CardParam& param);

}  // namespace vessaro
