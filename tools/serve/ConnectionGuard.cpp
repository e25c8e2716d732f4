// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ConnectionGuard.h"

#include <list>

namespace vessaro::serve {

struct ConnectionGuard::Shared {
  ~Shared() {
    for (GSocket*& socket : sockets)
      if (socket) g_object_remove_weak_pointer(G_OBJECT(socket), reinterpret_cast<gpointer*>(&socket));
  }

  /// The connections open now: their sockets not yet closed. A closed
  /// socket may stay in memory well after (libsoup keeps some), so it is
  /// its state that counts.
  int Open() {
    for (auto it = sockets.begin(); it != sockets.end();) {
      if (*it && !g_socket_is_closed(*it)) {
        ++it;
        continue;
      }
      if (*it) g_object_remove_weak_pointer(G_OBJECT(*it), reinterpret_cast<gpointer*>(&*it));
      it = sockets.erase(it);
    }
    return static_cast<int>(sockets.size());
  }

  int maximum = 0;
  /// Weak pointers to the sockets of the connections counted (null once
  /// freed); a list, so that each pointer's place stays put.
  std::list<GSocket*> sockets;
  bool watching = true;
  Logger log;
  access::LogRateLimit lines{20, std::chrono::seconds(10)};

  void Log(const std::string& line) {
    uint64_t heldBack = 0;
    if (!watching || !log || !lines.Admit(access::LogRateLimit::Clock::now(), heldBack)) return;
    log(line + (heldBack ? " (and " + std::to_string(heldBack) + " more such lines since)"
                         : std::string()));
  }
};

namespace {

/// libsoup at run time is at least `major`.`minor`.
bool LibsoupAtLeast(guint major, guint minor) {
  return soup_get_major_version() > major ||
         (soup_get_major_version() == major && soup_get_minor_version() >= minor);
}

constexpr const char* kDeadlineKey = "vessaro-deadline";  // on a socket: its Deadline
constexpr const char* kCountedKey = "vessaro-counted";    // on a socket: counted as open

using SharedRef = std::shared_ptr<ConnectionGuard::Shared>;

// A socket's one deadline: for its request to come in, or for its next
// request. Owned by the socket's data: freed (its source removed) when it is
// replaced or cleared, or when the socket goes.
struct Deadline {
  GSocket* socket;  ///< borrowed: the deadline lives in its data
  SharedRef shared;
  std::string why;
  guint source = 0;
};

std::string PeerOf(GSocket* socket) {
  GSocketAddress* address = g_socket_get_remote_address(socket, nullptr);
  std::string text = "a client";
  if (address && G_IS_INET_SOCKET_ADDRESS(address)) {
    GInetSocketAddress* inet = G_INET_SOCKET_ADDRESS(address);
    gchar* host = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
    text = std::string(host) + ":" + std::to_string(g_inet_socket_address_get_port(inet));
    g_free(host);
  }
  if (address) g_object_unref(address);
  return text;
}

gboolean Expire(gpointer data) {
  auto* deadline = static_cast<Deadline*>(data);
  deadline->source = 0;  // this source ends with the return
  if (g_socket_is_closed(deadline->socket)) return G_SOURCE_REMOVE;
  deadline->shared->Log("closed the connection of " + PeerOf(deadline->socket) + ": " +
                        deadline->why);
  g_socket_shutdown(deadline->socket, TRUE, TRUE, nullptr);
  return G_SOURCE_REMOVE;
}

void SetDeadline(GSocket* socket, const SharedRef& shared, guint seconds, std::string why) {
  auto* deadline = new Deadline{socket, shared, std::move(why)};
  deadline->source = g_timeout_add_seconds(seconds, Expire, deadline);
  g_object_set_data_full(G_OBJECT(socket), kDeadlineKey, deadline, [](gpointer data) {
    auto* deadline = static_cast<Deadline*>(data);
    if (deadline->source != 0) g_source_remove(deadline->source);
    delete deadline;
  });
}

}  // namespace

ConnectionGuard::ConnectionGuard(SoupServer* server, int maximum, Logger log)
    : server_(server), shared_(std::make_shared<Shared>()) {
  shared_->maximum = maximum;
  shared_->log = std::move(log);
  started_ = g_signal_connect(server, "request-started", G_CALLBACK(OnStarted), this);
  read_ = g_signal_connect(server, "request-read", G_CALLBACK(OnRead), this);
  finished_ = g_signal_connect(server, "request-finished", G_CALLBACK(OnFinished), this);
  aborted_ = g_signal_connect(server, "request-aborted", G_CALLBACK(OnFinished), this);
}

ConnectionGuard::~ConnectionGuard() {
  for (const gulong handler : {started_, read_, finished_, aborted_})
    g_signal_handler_disconnect(server_, handler);
  shared_->watching = false;
}

// The first message of a connection starts as the connection is accepted;
// each later one with the first byte of its request.
void ConnectionGuard::OnStarted(SoupServer*, SoupServerMessage* message, gpointer self) {
  const SharedRef& shared = static_cast<ConnectionGuard*>(self)->shared_;
  GSocket* socket = soup_server_message_get_socket(message);
  if (!socket) return;
  static const bool keepAliveLeaks = !LibsoupAtLeast(3, 3);
  if (keepAliveLeaks)
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                                 "close");
  if (!g_object_get_data(G_OBJECT(socket), kCountedKey)) {
    g_object_set_data(G_OBJECT(socket), kCountedKey, GINT_TO_POINTER(1));
    // A new connection, reported from within the listener's accept: before
    // 3.4 the listener never gives back the reference g_socket_accept gave
    // it, while the connection holds one of its own.
    static const bool listenerLeaks = !LibsoupAtLeast(3, 4);
    if (listenerLeaks) g_object_unref(socket);
    const int open = shared->Open();
    shared->sockets.push_back(socket);
    g_object_add_weak_pointer(G_OBJECT(socket),
                              reinterpret_cast<gpointer*>(&shared->sockets.back()));
    if (open >= shared->maximum) {
      shared->Log("closed the connection of " + PeerOf(socket) + " at once: " +
                  std::to_string(shared->maximum) + " connections are open already");
      g_socket_shutdown(socket, TRUE, TRUE, nullptr);
      return;
    }
  }
  SetDeadline(socket, shared, kRequestSeconds,
              "its request did not come in whole within " + std::to_string(kRequestSeconds) +
                  " s");
}

// In: the answer may take as long as it takes (a stream never ends).
void ConnectionGuard::OnRead(SoupServer*, SoupServerMessage* message, gpointer) {
  if (GSocket* socket = soup_server_message_get_socket(message))
    g_object_set_data(G_OBJECT(socket), kDeadlineKey, nullptr);
}

// Answered: a connection kept open waits for its next request, for a while.
void ConnectionGuard::OnFinished(SoupServer*, SoupServerMessage* message, gpointer self) {
  GSocket* socket = soup_server_message_get_socket(message);
  if (!socket || g_socket_is_closed(socket)) return;
  SetDeadline(socket, static_cast<ConnectionGuard*>(self)->shared_, kIdleSeconds,
              "it sent no new request within " + std::to_string(kIdleSeconds) + " s");
}

}  // namespace vessaro::serve
