// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzz target: arbitrary bytes as the values of the servers' options that we
// read ourselves: --address (taken or refused with a sentence; a taken one
// makes a URL and a warning), --allow-origin (taken only as a header value
// can carry it, refused with one printable line), and what a client sends
// that reaches the log (a user name, made printable and short).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "AllowOrigin.h"
#include "FailedAttempts.h"
#include "ListenAddress.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "broken promise: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vessaro::access;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string problem;
  if (const auto address = ParseListenAddress(text, problem)) {
    if (address->text.empty() || address->text.size() > 64) Broken("an address of odd length");
    if (address->loopback && address->any) Broken("loopback and every interface at once");
    const std::string url = ServerUrl("rtsp", *address, 65535, "host");
    if (url.rfind("rtsp://", 0) != 0 || url.back() != '/') Broken("a URL of odd shape: " + url);
    const std::string warning = ExposureWarning(*address, false, false);
    if (warning.empty() != address->loopback) Broken("a warning on loopback, or none beyond");
  } else if (problem.empty()) {
    Broken("refused without a reason");
  }
  const std::string originProblem = vessaro::serve::OriginProblem(text);
  if (originProblem.empty()) {
    if (text != "*" && text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0)
      Broken("an origin taken without its scheme");
    for (const char c : text)
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
        Broken("an origin taken with a space or a control character");
  } else {
    for (const char c : originProblem)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        Broken("a control character in the refusal of an origin");
  }
  const std::string shown = Printable(text, 64);
  if (shown.size() > 67) Broken("a log field longer than 64 bytes and its ellipsis");
  for (const char c : shown)
    if (c < 0x20 || c == 0x7f) Broken("a control character in a log field");
  FailedAttempts attempts(1);
  const auto line = attempts.Note("RTSP", text, text, LogRateLimit::Clock::now());
  if (!line || line->find('\n') != std::string::npos) Broken("a log line that is not one line");
  return 0;
}
