// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FailedAttempts.h"

namespace vessaro::access {

// Keeps the first `maximum` bytes and turns each byte outside 0x20 to 0x7e into '?', so one
// multibyte UTF-8 character becomes several '?'. For example, "ab\ncd" with maximum 3 gives
// "ab?...".
std::string Printable(std::string_view text, size_t maximum) {
  std::string shown;
  for (size_t i = 0; i < text.size() && i < maximum; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    shown += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  if (text.size() > maximum) shown += "...";
  return shown;
}

std::optional<std::string> FailedAttempts::Note(std::string_view protocol, std::string_view peer,
                                                std::string_view user,
                                                LogRateLimit::Clock::time_point now) {
  // Counted before the rate limit is asked, so Total() also includes the attempts whose line is
  // held back.
  ++total_;
  uint64_t heldBack = 0;
  // `heldBack` is only filled in when a line is admitted. It then gives the number of refused
  // attempts since the last line written.
  if (!limit_.Admit(now, heldBack)) return std::nullopt;
  std::string line = std::string(protocol) + " login failed from " + Printable(peer, 64) +
                     (user.empty() ? std::string(" (no user name given)")
                                   : " for user \"" + Printable(user, 64) + "\"");
  if (heldBack > 0)
    line += " (and " + std::to_string(heldBack) + " more failed logins since the last such line)";
  return line;
}

}  // namespace vessaro::access
