// SPDX-License-Identifier: LGPL-2.1-or-later
// GBK (code page 936) text, as the settings file holds it, made readable in
// messages, which are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vessaro {

/// `gbk` converted to UTF-8. Bytes that are not GBK come out as "\xNN", so
/// any bytes give a readable, valid UTF-8 text. Thread: any.
std::string GbkToUtf8(std::string_view gbk);

}  // namespace vessaro
