// SPDX-License-Identifier: LGPL-2.1-or-later
// The options by which a server says who may reach it, the same in every
// Vessaro server: --address, --auth-file, --tls-cert, --tls-key and
// --max-clients. Thread: the tool's main thread.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "ClientLimit.h"
#include "ListenAddress.h"

namespace vessaro::access {

struct AccessOptions {
  std::string address = kDefaultListenAddress;
  std::string authFile;  ///< empty: no passwords
  std::string tlsCert;   ///< empty: no TLS; given together with tlsKey
  std::string tlsKey;
  int maxClients = kDefaultMaxClients;
};

/// Adds the options to `app`, writing into `options` (which must outlive
/// the parse); the address and the client count are checked as they are
/// parsed, the files when the server loads them.
void AddAccessOptions(CLI::App& app, AccessOptions& options);

/// What is wrong with the options together (a certificate without its
/// key), or empty; after the parse.
std::string AccessOptionsProblem(const AccessOptions& options);

/// A CLI11 check that the value is an address ParseListenAddress takes.
CLI::Validator ListenAddressCheck();

}  // namespace vessaro::access
