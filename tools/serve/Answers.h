// SPDX-License-Identifier: LGPL-2.1-or-later
// How every answer of the server starts and the plain answers it gives.
// Every answer carries the same closed headers: no cross-origin header at
// all, no content sniffing, nothing cached, no referrer, and a Content
// Security Policy that lets a page load only what this server serves (no
// inline script or style, no other site, no frame around it).
// Thread: the main loop's, as everything of libsoup.
#pragma once

#include <string>

#include <libsoup/soup.h>

namespace vessaro::serve {

/// The headers every answer carries.
void SetClosedHeaders(SoupServerMessage* message);

/// Answers `status` with `text` (UTF-8) as text/plain, or as `contentType`.
void AnswerText(SoupServerMessage* message, guint status, const std::string& text,
                const char* contentType = "text/plain; charset=utf-8");

/// Answers 200 with `bytes` (a new reference is taken) as `contentType`.
void AnswerBytes(SoupServerMessage* message, GBytes* bytes, const char* contentType);

/// "127.0.0.1:40312": who sent `message`, for the log.
std::string Peer(SoupServerMessage* message);

}  // namespace vessaro::serve
