// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Routes.h"

namespace vessaro::serve {
namespace {

constexpr std::string_view kChannelPrefix = "/channel/";

}  // namespace

Route FindRoute(std::string_view path, int channels) {
  struct Fixed {
    std::string_view path;
    Resource resource;
  };
  // Exact matches are tried first. A query left on the path makes it match nothing: "/state?x" is
  // NotFound.
  static constexpr Fixed kFixed[] = {
      {"/", Resource::Page},          {"/serve.js", Resource::Script},
      {"/serve.css", Resource::Style}, {"/favicon.svg", Resource::Icon},
      {"/state", Resource::State},    {"/metrics", Resource::Metrics},
      {"/healthz", Resource::Health},
  };
  for (const Fixed& fixed : kFixed) {
    if (path == fixed.path) return {fixed.resource, -1};
  }
  // substr clamps to the path's length, so a path shorter than the prefix simply fails to match.
  if (path.substr(0, kChannelPrefix.size()) != kChannelPrefix) return {};
  path.remove_prefix(kChannelPrefix.size());
  const size_t slash = path.find('/');
  // "/channel/1" has no slash after the number and is NotFound; "/channel/1/" leaves an empty file
  // name, which matches neither file below.
  if (slash == std::string_view::npos) return {};
  const std::string_view number = path.substr(0, slash);
  const std::string_view file = path.substr(slash + 1);
  // One digit is enough for the four channels: anything longer (leading
  // zeros, huge numbers) names no channel.
  if (number.size() != 1 || number[0] < '1' || number[0] > '9') return {};
  // The digit maps to a channel from 0. For example, "/channel/3/snapshot.jpg" gives Snapshot with
  // channel 2 when four channels are served, and NotFound when only two are.
  const int channel = number[0] - '1';
  if (channel >= channels) return {};
  if (file == "stream.mjpeg") return {Resource::Stream, channel};
  if (file == "snapshot.jpg") return {Resource::Snapshot, channel};
  return {};
}

// The comparison is exact and case-sensitive, so "get" is refused.
bool MethodAllowed(std::string_view method) { return method == "GET" || method == "HEAD"; }

}  // namespace vessaro::serve
