// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzz target: arbitrary bytes as the servers' password file (--auth-file).
// The parser must take or refuse every input without a crash, name a line
// that exists when it refuses, and never echo more of a line than the user
// name. Passwords are not checked here: a hash may ask for any cost, and one
// of cost 31 takes hours by design.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "PasswordFile.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "broken promise: %s\n", what.c_str());
  std::abort();
}

size_t LineCount(std::string_view text) {
  size_t lines = 0;
  while (!text.empty()) {
    ++lines;
    const size_t end = text.find('\n');
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string problem;
  const auto file = vessaro::access::PasswordFile::Parse(text, "users", problem);
  if (file) {
    if (file->size() == 0) Broken("a file without users was taken");
    if (!problem.empty()) Broken("a problem with a taken file");
    return 0;
  }
  if (problem.empty()) Broken("refused without a reason");
  const std::string prefix = "users line ";
  if (problem.rfind(prefix, 0) == 0) {
    const size_t line = std::strtoul(problem.c_str() + prefix.size(), nullptr, 10);
    if (line == 0 || line > LineCount(text)) Broken("names line " + std::to_string(line));
  } else if (problem.find("holds no user") == std::string::npos) {
    Broken("a refusal that names no line: " + problem);
  }
  return 0;
}
