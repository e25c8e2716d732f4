// SPDX-License-Identifier: LGPL-2.1-or-later
#include "GbkText.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <type_traits>

namespace vessaro {
namespace {

struct IconvCloser {
  void operator()(iconv_t descriptor) const { ::iconv_close(descriptor); }
};
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

void appendEscaped(std::string& out, unsigned char byte) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
  out += escaped;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  // CP936 is GBK as Windows writes it (with 0x80 for the euro sign).
  iconv_t opened = ::iconv_open("UTF-8", "CP936");
  if (opened == reinterpret_cast<iconv_t>(-1)) {
    for (char c : gbk) {
      if (static_cast<unsigned char>(c) < 0x80) {
        out += c;
      } else {
        appendEscaped(out, static_cast<unsigned char>(c));
      }
    }
    return out;
  }
  Iconv converter(opened);

  char* in = const_cast<char*>(gbk.data());  // iconv does not write the input
  size_t inLeft = gbk.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPos = buffer;
    size_t outLeft = sizeof buffer;
    size_t result = ::iconv(converter.get(), &in, &inLeft, &outPos, &outLeft);
    out.append(buffer, static_cast<size_t>(outPos - buffer));
    if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ or EINVAL (a lead byte at the end): show the byte, go on after it.
    appendEscaped(out, static_cast<unsigned char>(*in));
    ++in;
    --inLeft;
    ::iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace vessaro
