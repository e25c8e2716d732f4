// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ConnectionGuard.h"

#include <sys/socket.h>

namespace vessaro::serve {

struct ConnectionGuard::Shared {
  int maximum = 0;
  int open = 0;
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

int ConnectionGuard::open() const { return shared_->open; }

// The first message of a connection starts as the connection is accepted;
// each later one with the first byte of its request.
void ConnectionGuard::OnStarted(SoupServer*, SoupServerMessage* message, gpointer self) {
  const SharedRef& shared = static_cast<ConnectionGuard*>(self)->shared_;
  GSocket* socket = soup_server_message_get_socket(message);
  if (!socket) return;
  if (!g_object_get_data(G_OBJECT(socket), kCountedKey)) {
    ++shared->open;
    g_object_set_data_full(G_OBJECT(socket), kCountedKey, new SharedRef(shared), [](gpointer data) {
      auto* counted = static_cast<SharedRef*>(data);
      --(*counted)->open;
      delete counted;
    });
    if (shared->open > shared->maximum) {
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
