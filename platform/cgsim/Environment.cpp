// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Environment.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "StaticMemory.h"

namespace vessaro::cgsim {
namespace {

bool ParseWhole(const char* text, long long& value) {
  // errno is reset first, because strtoll sets it only on failure. An out-of-range value sets
  // ERANGE.
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  // The whole text must be consumed: "12x" and "" both fail, although leading blanks are skipped
  // by strtoll.
  return errno == 0 && end != text && *end == '\0';
}

// Bytes, optionally followed by K, M or G (binary multiples).
bool ParseBytes(const char* text, size_t& bytes) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // Negatives are refused before the suffix is read, so "-5K" fails.
  if (errno != 0 || end == text || value < 0) return false;
  int shift = 0;
  switch (*end) {
    case '\0':
      break;
    case 'k':
    case 'K':
      shift = 10;
      ++end;
      break;
    case 'm':
    case 'M':
      shift = 20;
      ++end;
      break;
    case 'g':
    case 'G':
      shift = 30;
      ++end;
      break;
    default:
      return false;
  }
  // Nothing may follow the suffix: "4KB" fails.
  if (*end != '\0') return false;
  // The limit is shifted down rather than the value shifted up, so the test cannot overflow. For
  // example, "64M" passes and gives 64 << 20 = 67108864 bytes.
  if (value > static_cast<long long>(cgframe::StaticMemory::kMaxBytes >> shift)) return false;
  bytes = static_cast<size_t>(value) << shift;
  return true;
}

}  // namespace

double UsableFrameRate(double framesPerSecond) {
  // Every comparison with NaN is false, so NaN, 0 and negative rates all give 0.
  if (!(framesPerSecond > 0)) return 0.0;  // NaN too
  return std::min(framesPerSecond, kMaxFramesPerSecond);
}

Defaults ReadDefaults(const Lookup& lookup, std::vector<std::string>& complaints) {
  Defaults d;
  auto complain = [&](const char* name, const char* value, const char* wanted) {
    complaints.push_back(std::string(name) + "=\"" + value + "\" is not " + wanted +
                         "; the default is kept.");
  };
  if (const char* v = lookup("CGSIM_CARDS")) {
    long long n = 0;
    // Counts from 0 to kMaxCards are taken. Anything else, including "4x", keeps the default and
    // adds a complaint.
    if (ParseWhole(v, n) && n >= 0 && n <= kMaxCards)
      d.cardTotal = static_cast<int>(n);
    else
      complain("CGSIM_CARDS", v, "a card count from 0 to 16");
  }
  if (const char* v = lookup("CGSIM_FPS")) {
    char* end = nullptr;
    const double rate = std::strtod(v, &end);
    // Infinite and negative rates are refused. A finite rate above the limit is cut, not refused:
    // "2000" gives 1000.
    if (end != v && *end == '\0' && std::isfinite(rate) && rate >= 0)
      d.framesPerSecond = UsableFrameRate(rate);
    else
      complain("CGSIM_FPS", v, "a frame rate of 0 or more");
  }
  if (const char* v = lookup("CGSIM_STATIC_MEMORY")) {
    size_t bytes = 0;
    if (ParseBytes(v, bytes))
      d.staticMemoryBytes = bytes;
    else
      complain("CGSIM_STATIC_MEMORY", v, "a size in bytes up to 2 GiB - 1 (K, M, G allowed)");
  }
  if (const char* v = lookup("CGSIM_TRACE")) {
    const std::string_view text(v);
    // An empty value counts as off, just like "0".
    if (text == "1" || text == "0" || text.empty())
      d.trace = text == "1";
    else
      complain("CGSIM_TRACE", v, "0 or 1");
  }
  for (int card = 1; card <= kMaxCards; ++card) {
    const std::string name = "CGSIM_SOURCE" + std::to_string(card);
    // Card n reads CGSIM_SOURCEn into index n - 1. A variable that is set but empty stores an
    // empty path, which means the test pattern.
    if (const char* v = lookup(name.c_str())) d.sources[card - 1] = v;
  }
  return d;
}

}  // namespace vessaro::cgsim
