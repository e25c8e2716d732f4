// SPDX-License-Identifier: LGPL-2.1-or-later
// What a request asks for, from its path alone: the page and its files,
// /state, /metrics, /healthz, and a channel's stream or snapshot. Pure, so
// that every path and method has its answer in one table (tests/serve).
#pragma once

#include <string_view>

namespace vessaro::serve {

enum class Resource {
  NotFound,
  Page,      ///< /
  Script,    ///< /serve.js
  Style,     ///< /serve.css
  Icon,      ///< /favicon.svg
  State,     ///< /state
  Metrics,   ///< /metrics
  Health,    ///< /healthz
  Stream,    ///< /channel/N/stream.mjpeg
  Snapshot,  ///< /channel/N/snapshot.jpg
};

struct Route {
  Resource resource = Resource::NotFound;
  int channel = -1;  ///< from 0, for Stream and Snapshot
};

/// The route of `path` (without the query) when `channels` channels are
/// served: N is a channel from 1 written plainly (no sign, no leading zero);
/// any other channel, or any other path, is NotFound.
Route FindRoute(std::string_view path, int channels);

/// Whether `method` may ask for a resource: GET and HEAD.
bool MethodAllowed(std::string_view method);

}  // namespace vessaro::serve
