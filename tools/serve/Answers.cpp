// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Answers.h"

namespace vessaro::serve {

// Sets up the answers the HTTP side sends and the peer text it logs. SetClosedHeaders puts the
// same restrictive headers on an answer, replacing any earlier value, and AnswerText and
// AnswerBytes call it before setting the status and the body. Peer turns the sender's address into
// text for a log line.
void SetClosedHeaders(SoupServerMessage* message) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "Referrer-Policy", "no-referrer");
  soup_message_headers_replace(
      headers, "Content-Security-Policy",
      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
      "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

void AnswerText(SoupServerMessage* message, guint status, const std::string& text,
                const char* contentType) {
  SetClosedHeaders(message);
  soup_server_message_set_status(message, status, nullptr);
  // SOUP_MEMORY_COPY makes libsoup copy the bytes, so `text` may be freed once this returns.
  soup_server_message_set_response(message, contentType, SOUP_MEMORY_COPY, text.data(),
                                   text.size());
}

void AnswerBytes(SoupServerMessage* message, GBytes* bytes, const char* contentType) {
  SetClosedHeaders(message);
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_set_content_type(headers, contentType, nullptr);
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  // Drops any body set earlier, so the answer holds `bytes` alone.
  soup_message_body_truncate(body);
  soup_message_body_append_bytes(body, bytes);
}

std::string Peer(SoupServerMessage* message) {
  GSocketAddress* address = soup_server_message_get_remote_address(message);
  // A null address or one that is not an internet address logs as "a client".
  if (!G_IS_INET_SOCKET_ADDRESS(address)) return "a client";
  GInetSocketAddress* inet = G_INET_SOCKET_ADDRESS(address);
  gchar* host = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
  const bool six = g_inet_address_get_family(g_inet_socket_address_get_address(inet)) ==
                   G_SOCKET_FAMILY_IPV6;
  std::string text = (six ? "[" + std::string(host) + "]" : std::string(host)) + ":" +
                     std::to_string(g_inet_socket_address_get_port(inet));
  // g_inet_address_to_string returns a new string, freed once it has been copied into `text`.
  g_free(host);
  return text;
}

}  // namespace vessaro::serve
