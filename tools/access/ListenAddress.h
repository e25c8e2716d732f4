// SPDX-License-Identifier: LGPL-2.1-or-later
// The address a server listens on (--address): an IPv4 or IPv6 address
// written as numbers, as GIO binds it, or "localhost" (127.0.0.1). Other
// host names are refused: which interfaces a name stands for can change
// under a running server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessaro::access {

/// Listening on 127.0.0.1 unless told otherwise: reachable from this machine
/// alone.
inline constexpr const char* kDefaultListenAddress = "127.0.0.1";

struct ListenAddress {
  std::string text;      ///< as GIO takes it, e.g. "127.0.0.1", "::1", "0.0.0.0"
  bool ipv6 = false;
  bool loopback = false;  ///< 127.0.0.0/8 or ::1 (and ::ffff:127.x.y.z)
  bool any = false;       ///< 0.0.0.0 or ::: every interface
};

/// Parses `text`, or nullopt with `problem`: what is wrong and what to write
/// instead. Accepts an IPv6 address in brackets too ("[::1]"). Pure; thread:
/// any.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& problem);

/// `scheme://host:port/` for a client: the address itself, in brackets for
/// IPv6; for "every interface" the name of this machine, since 0.0.0.0 is no
/// address a client can reach.
std::string ServerUrl(const std::string& scheme, const ListenAddress& address, int port,
                      const std::string& hostName);

/// The warnings a server prints at start: listening beyond loopback without
/// passwords (anyone who reaches the port sees the cameras), or with
/// passwords but without TLS (they cross the network readable). Each says how
/// to mend it. Empty on loopback. Pure; thread: any.
std::string ExposureWarning(const ListenAddress& address, bool passwords, bool tls);

}  // namespace vessaro::access
