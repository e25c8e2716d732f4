// SPDX-License-Identifier: LGPL-2.1-or-later
// The bounds on an HTTP connection that libsoup leaves to its user. libsoup
// 3.2 bounds a request's line and headers itself (64 KiB together; past
// that it closes the connection), but has no timeout and no limit on the
// connections it accepts. Here, on its signals and each connection's
// socket:
// - a request must come in whole (line, headers and any body) within
//   kRequestSeconds of its first byte (of the connection's start, for the
//   first request, so a TLS handshake counts too): a client sending a byte
//   a second is closed;
// - a connection kept open between requests is closed once idle for
//   kIdleSeconds;
// - at most `maximum` connections are open at once; the next is closed at
//   once (their clients retry).
// Closing is shutting the socket down: libsoup then sees the end of the
// connection, as if the client had gone, and frees it.
//
// It also works around two leaks of libsoup before 3.4 (Debian 12 has
// 3.2.3), which would otherwise make a server that runs for months run out
// of memory and file descriptors:
// - its listener keeps a reference to every socket it accepted (fixed in
//   3.4): the guard drops that reference once, as 3.4 does;
// - a connection kept open after an answer and then closed by its client is
//   never freed, its descriptor left open (fixed in 3.3): before 3.3 every
//   answer says "Connection: close", so that no connection is kept open.
//
// Thread: the main loop's, every call and signal.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "LogRateLimit.h"

namespace vessaro::serve {

class ConnectionGuard {
 public:
  static constexpr guint kRequestSeconds = 10;
  static constexpr guint kIdleSeconds = 10;

  using Logger = std::function<void(const std::string& line)>;

  /// Watches the connections of `server` (borrowed; it must outlive this);
  /// `log` takes one line per connection closed, rate-limited.
  ConnectionGuard(SoupServer* server, int maximum, Logger log);
  /// Stops watching; connections already open keep their deadlines, which
  /// then close them without a log line.
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  /// What the sockets' deadlines and counts share with the guard.
  struct Shared;

 private:
  static void OnStarted(SoupServer* server, SoupServerMessage* message, gpointer self);
  static void OnRead(SoupServer* server, SoupServerMessage* message, gpointer self);
  static void OnFinished(SoupServer* server, SoupServerMessage* message, gpointer self);

  SoupServer* server_;
  /// Shared with every socket's deadline and count, which may outlive this.
  std::shared_ptr<Shared> shared_;
  gulong started_, read_, finished_, aborted_;
};

}  // namespace vessaro::serve
