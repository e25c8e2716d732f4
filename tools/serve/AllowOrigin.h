// SPDX-License-Identifier: LGPL-2.1-or-later
// The value of --allow-origin: the one other site whose pages may read the
// server's answers, written as a browser sends it in its Origin header
// (scheme, host and port: "https://dashboard.example:3000"), or "*" for
// every site. The server sends it back as Access-Control-Allow-Origin, so
// it must be exactly that form. Read with GLib's URI parser.
#pragma once

#include <string>
#include <string_view>

namespace vessaro::serve {

/// What is wrong with `text` as an origin, with the form to write instead
/// (one line of printable text), or empty when it is one: then it holds no
/// space or control character. Pure; thread: any.
std::string OriginProblem(std::string_view text);

}  // namespace vessaro::serve
