// SPDX-License-Identifier: LGPL-2.1-or-later
// How UTF-8 text is cut into characters, written once for every reader of
// names and settings text: the length a lead byte announces, the bytes that
// continue a character, and whether a whole text is UTF-8. Only the byte
// pattern counts: overlong forms and surrogates are not checked, which is
// enough to tell UTF-8 from GBK and to compare or cut names by characters.
//
// Thread: any; nothing here keeps state.
#pragma once

#include <cstddef>
#include <string_view>

namespace vessaro {

/// Bytes of the character that `lead` starts: 1 for ASCII (00-7F), 2 for
/// C0-DF, 3 for E0-EF, 4 for F0-F7; 0 for a byte that starts none (a
/// continuation byte 80-BF, or F8-FF).
constexpr size_t Utf8Length(unsigned char lead) {
  return lead < 0x80           ? 1
         : (lead >> 5) == 0x6  ? 2
         : (lead >> 4) == 0xE  ? 3
         : (lead >> 3) == 0x1E ? 4
                               : 0;
}

/// True for a byte that continues a character (10xxxxxx).
constexpr bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/// Whether every byte of `text` belongs to a whole character: a lead byte
/// followed by as many continuation bytes as it announces.
bool IsUtf8(std::string_view text);

/// The longest start of `text` of at most `maxBytes` bytes that does not end
/// inside a character (for cutting a shown text short).
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);

}  // namespace vessaro
