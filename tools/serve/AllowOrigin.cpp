// SPDX-License-Identifier: LGPL-2.1-or-later
#include "AllowOrigin.h"

#include <glib.h>

#include "FailedAttempts.h"

namespace vessaro::serve {

// Returns empty for "*" or for an http or https origin written exactly as a browser sends it; any
// other text gets a sentence showing it quoted and the expected form.
std::string OriginProblem(std::string_view text) {
  if (text == "*") return {};
  const std::string origin(text);
  const std::string form =
      " is no origin; write it as a browser sends it: scheme, host and port alone, e.g. "
      "https://dashboard.example or http://192.0.2.7:3000 (or * for every site)";
  const std::string shown = "\"" + access::Printable(origin, 100) + "\"";
  // Empty, overlong or NUL-holding text is refused before parsing, since c_str would cut it at the
  // NUL.
  if (origin.empty() || origin.size() > 1000 || origin.find('\0') != std::string::npos)
    return shown + form;
  GUri* uri = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return shown + form;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const char* path = g_uri_get_path(uri);
  const bool https = scheme && std::string_view(scheme) == "https";
  // Only scheme, host and an optional port may appear: an empty path, and no user info, query or
  // fragment.
  const bool parts = scheme && (https || std::string_view(scheme) == "http") && host && *host &&
                     !g_uri_get_userinfo(uri) && path && *path == '\0' &&
                     !g_uri_get_query(uri) && !g_uri_get_fragment(uri);
  // Written back, it must read the same: browsers compare the header with
  // their Origin byte for byte (lower-case scheme and host, no default port).
  gchar* again = parts ? g_uri_to_string(uri) : nullptr;
  bool same = again && origin == again && g_uri_get_port(uri) != (https ? 443 : 80);
  for (const char* c = host ? host : ""; *c; ++c)
    if (g_ascii_isupper(*c)) same = false;
  g_free(again);
  g_uri_unref(uri);
  if (!parts) return shown + form;
  // Reuses form from its semicolon on.
  if (!same) return shown + " is not written as a browser sends it" + form.substr(form.find(';'));
  return {};
}

}  // namespace vessaro::serve
