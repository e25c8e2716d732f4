// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ListenAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace vessaro::access {

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& problem) {
  std::string address(text);
  // Only the exact, lower-case word "localhost" is mapped; every other name falls through to
  // inet_pton and is refused.
  if (address == "localhost") address = "127.0.0.1";  // the one name that cannot drift
  // Brackets are stripped before any check, so "[::1]" is parsed as "::1". "[]" becomes empty and
  // is refused below.
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  const std::string shown(text);
  // The length is checked on the stripped text. The message quotes at most 64 bytes of what was
  // given, so an overlong argument does not flood the message.
  if (address.empty() || address.size() > 64 || address.find('\0') != std::string::npos) {
    problem = "\"" + std::string(text.substr(0, 64)) +
              "\" is no IP address; give 127.0.0.1 (this machine only), 0.0.0.0 (every "
              "interface) or one address of this machine";
    return std::nullopt;
  }
  ListenAddress result;
  in_addr v4{};
  in6_addr v6{};
  // IPv4 is tried first. inet_pton returns 1 only for a whole dotted-quad address, so "127.1" or a
  // trailing space falls through to the IPv6 attempt and then to the error.
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    const uint32_t host = ntohl(v4.s_addr);
    result.loopback = (host >> 24) == 127;
    result.any = host == 0;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    result.ipv6 = true;
    result.loopback = IN6_IS_ADDR_LOOPBACK(&v6) ||
                      (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    result.any = IN6_IS_ADDR_UNSPECIFIED(&v6);
  } else {
    problem = "\"" + shown +
              "\" is no IP address (a host name is not taken: give the address itself); use "
              "127.0.0.1 (this machine only), 0.0.0.0 (every interface) or one address of this "
              "machine";
    return std::nullopt;
  }
  // The text is stored without brackets, which ServerUrl adds back for a specific IPv6 address.
  result.text = address;
  return result;
}

std::string ServerUrl(const std::string& scheme, const ListenAddress& address, int port,
                      const std::string& hostName) {
  std::string host = address.any && !hostName.empty() ? hostName : address.text;
  if (!address.any && address.ipv6) host = "[" + host + "]";
  return scheme + "://" + host + ":" + std::to_string(port) + "/";
}

// At most one warning is returned. The missing-password warning comes before the missing-TLS one,
// and the result is empty when both are given.
std::string ExposureWarning(const ListenAddress& address, bool passwords, bool tls) {
  if (address.loopback) return {};
  const std::string where =
      address.any ? "every network interface" : "address " + address.text;
  if (!passwords)
    return "listening on " + where +
           " without a password: anyone who reaches this machine can watch every camera. Add "
           "passwords with --auth-file FILE (make it with: htpasswd -c -B FILE USER), or listen "
           "on 127.0.0.1";
  if (!tls)
    return "listening on " + where +
           " with passwords but without TLS: passwords and pictures cross the network "
           "readable. Add --tls-cert FILE --tls-key FILE";
  return {};
}

}  // namespace vessaro::access
