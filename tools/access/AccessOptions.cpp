// SPDX-License-Identifier: LGPL-2.1-or-later
#include "AccessOptions.h"

#include "PlainOptions.h"

namespace vessaro::access {

// CLI11 takes an empty returned string as success and any other text as the error, so the problem
// text from ParseListenAddress reaches the user unchanged.
CLI::Validator ListenAddressCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::string problem;
        return ParseListenAddress(text, problem) ? std::string() : problem;
      },
      "");
}

// Each option writes straight into its field of `options` during the parse; a field keeps its
// initializer from AccessOptions when its option is not given.
void AddAccessOptions(CLI::App& app, AccessOptions& options) {
  app.add_option("--address", options.address,
                 "Address to listen on (default 127.0.0.1: this machine only; 0.0.0.0: every "
                 "interface, then give passwords with --auth-file)")
      ->check(ListenAddressCheck())
      ->type_name("ADDRESS");
  app.add_option("--auth-file", options.authFile,
                 "Clients must log in with a user and password of FILE, lines USER:HASH made by "
                 "`htpasswd -B` (apache2-utils); no password is ever given on the command line")
      ->type_name("FILE");
  app.add_option("--tls-cert", options.tlsCert,
                 "Serve over TLS with this certificate (PEM; with --tls-key)")
      ->type_name("FILE");
  app.add_option("--tls-key", options.tlsKey,
                 "The private key of --tls-cert (PEM, readable by this user alone)")
      ->type_name("FILE");
  // WholeNumber(1, 100000) rejects 0 and negative counts at parse time, before any ClientLimit is
  // built.
  app.add_option("--max-clients", options.maxClients,
                 "Clients served at once, over every protocol together (default 32); more are "
                 "answered 503 Service Unavailable")
      ->check(tools::WholeNumber(1, 100000))
      ->type_name("N");
}

// empty() differs only when exactly one of the two files is given, so --tls-cert alone returns the
// message, while neither or both return empty text.
std::string AccessOptionsProblem(const AccessOptions& options) {
  if (options.tlsCert.empty() != options.tlsKey.empty())
    return "give --tls-cert and --tls-key together: the certificate and its private key";
  return {};
}

}  // namespace vessaro::access
