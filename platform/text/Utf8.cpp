// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Utf8.h"

namespace vessaro {

// Walks from lead byte to lead byte. Each lead announces its length, and every byte after it
// within that length must be a continuation byte.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8Length(static_cast<unsigned char>(text[i]));
    // A lead of length 0 (a continuation byte, or F8-FF) fails, and so does a character cut off by
    // the end: E4 B8 announces three bytes but has two.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if (!IsUtf8Continuation(static_cast<unsigned char>(text[i + k]))) return false;
    }
    i += length;
  }
  return true;
}

std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  while (cut > 0 && IsUtf8Continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return text.substr(0, cut);
}

}  // namespace vessaro
