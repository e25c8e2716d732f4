// SPDX-License-Identifier: LGPL-2.1-or-later
#include "NearestName.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Utf8.h"

namespace vessaro {
namespace {

/// `text` split into characters; a byte that does not start a whole UTF-8
/// character counts as one character of its own, so any bytes compare.
std::vector<uint32_t> Characters(std::string_view text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8Length(lead);
    uint32_t character = 0x110000u + lead;  // a stray byte, kept apart from every character
    size_t used = 1;
    if (length == 1) {
      character = lead;
    } else if (length > 1 && i + length <= text.size() &&
               IsUtf8(text.substr(i, length))) {
      character = lead & (0x7F >> length);
      for (used = 1; used < length; ++used) {
        character = (character << 6) | (static_cast<unsigned char>(text[i + used]) & 0x3F);
      }
    }
    out.push_back(character);
    i += used;
  }
  return out;
}

/// Edits that turn `a` into `b`: inserting, deleting or changing a character,
/// or swapping two neighbours ("widht"), each counts one.
size_t EditDistance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  const size_t columns = b.size() + 1;
  std::vector<size_t> d((a.size() + 1) * columns);
  auto at = [&](size_t i, size_t j) -> size_t& { return d[i * columns + j]; };
  for (size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      at(i, j) = std::min(
          {at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(a.size(), b.size());
}

}  // namespace

std::string NearestName(std::string_view name, const std::vector<std::string>& known) {
  const std::vector<uint32_t> given = Characters(name);
  size_t best = std::numeric_limits<size_t>::max();
  const std::string* nearest = nullptr;
  for (const std::string& candidate : known) {
    const std::vector<uint32_t> characters = Characters(candidate);
    const size_t distance = EditDistance(given, characters);
    const size_t longer = std::max(given.size(), characters.size());
    const size_t allowed = longer <= 2 ? 1 : std::max<size_t>(2, longer * 2 / 5);
    if (distance == 0 || distance > allowed || distance >= best) continue;
    best = distance;
    nearest = &candidate;
  }
  return nearest != nullptr ? *nearest : std::string();
}

}  // namespace vessaro
