// SPDX-License-Identifier: LGPL-2.1-or-later
#include "HttpServer.h"

#include <netinet/in.h>

#include <cstring>
#include <optional>

#include "Answers.h"
#include "EncodedFrame.h"
#include "Reports.h"

// The page, its script, style and icon (page/page.gresource.xml).
extern "C" GResource* vessaro_serve_page_get_resource(void);

namespace vessaro::serve {
namespace {

/// Connections waiting to be accepted: a burst of clients (the load test
/// opens 32 at once) is queued, not made to wait for TCP's retry.
constexpr int kListenQueue = 128;

/// Connections open at once beyond the streams: a browser's few for the page
/// and its polls, snapshots, scrapes.
constexpr int kConnectionsBeyondStreams = 64;

/// On an admitted stream request: the ClientLimit::Place it holds.
constexpr const char* kPlaceKey = "vessaro-place";

}  // namespace

HttpServer::HttpServer(CaptureService& capture, HttpAccess access,
                       MjpegStreams::Logger clientLog)
    : capture_(capture),
      access_(std::move(access)),
      log_(clientLog),
      server_(soup_server_new("server-header", "vessaro-serve", nullptr)),
      streams_(capture, std::move(clientLog)),
      snapshots_(capture),
      startUs_(g_get_monotonic_time()) {
  // The domain checks the passwords in Admit, and is not added to the
  // server: libsoup 3.2 calls no early handler for a request a domain
  // accepts, and Admit must see every request.
  if (access_.passwords) {
    passwords_ = soup_auth_domain_basic_new("realm", "Vessaro", nullptr);
    soup_auth_domain_add_path(passwords_, "/");
    soup_auth_domain_basic_set_auth_callback(passwords_, CheckPassword, this, nullptr);
  }
  guard_ = std::make_unique<ConnectionGuard>(
      server_, access_.limit->Maximum() + kConnectionsBeyondStreams, log_);
  soup_server_add_early_handler(server_, nullptr, OnHeaders, this, nullptr);
  soup_server_add_handler(server_, nullptr, OnRequest, this, nullptr);
}

HttpServer::~HttpServer() {
  Close();
  guard_.reset();
  if (passwords_) g_object_unref(passwords_);
  g_object_unref(server_);
}

ClientCounts HttpServer::CountClients() const {
  ClientCounts counts;
  for (int channel = 0; channel < kMaxChannels; ++channel) {
    counts.mjpeg[static_cast<size_t>(channel)] = streams_.clients(channel);
    if (access_.rtspViewers)
      counts.rtsp[static_cast<size_t>(channel)] = access_.rtspViewers(channel);
  }
  return counts;
}

bool HttpServer::Listen(const access::ListenAddress& address, int port, std::string& problem) {
  GInetAddress* inet = g_inet_address_new_from_string(address.text.c_str());
  const GSocketFamily family = g_inet_address_get_family(inet);
  GSocketAddress* socketAddress = g_inet_socket_address_new(inet, static_cast<guint16>(port));
  g_object_unref(inet);
  // The socket is made here rather than by libsoup, for a longer queue of
  // connections not yet accepted than GLib's 10: a page opens a stream per
  // channel and more at once, and a connection beyond the queue waits a
  // second for TCP to try again.
  GError* error = nullptr;
  GSocket* socket = g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error);
  if (socket != nullptr && family == G_SOCKET_FAMILY_IPV6)
    g_socket_set_option(socket, IPPROTO_IPV6, IPV6_V6ONLY, TRUE, nullptr);
  if (socket != nullptr) g_socket_set_listen_backlog(socket, kListenQueue);
  if (access_.certificate) soup_server_set_tls_certificate(server_, access_.certificate);
  const auto options = static_cast<SoupServerListenOptions>(
      access_.certificate ? SOUP_SERVER_LISTEN_HTTPS : 0);
  const bool listening = socket != nullptr && g_socket_bind(socket, socketAddress, TRUE, &error) &&
                         g_socket_listen(socket, &error) &&
                         soup_server_listen_socket(server_, socket, options, &error);
  int bound = port;
  if (listening) {
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    if (G_IS_INET_SOCKET_ADDRESS(local))
      bound = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
    if (local != nullptr) g_object_unref(local);
  }
  g_object_unref(socketAddress);
  if (socket != nullptr) g_object_unref(socket);
  if (!listening) {
    problem = "cannot listen on " + address.text + " port " + std::to_string(port) + ": " +
              (error != nullptr ? error->message : "no socket") +
              " (another program on that port, or an address this machine does not have?)";
    g_clear_error(&error);
    return false;
  }
  url_ = access::ServerUrl(access_.certificate ? "https" : "http", address, bound,
                          g_get_host_name());
  return true;
}

void HttpServer::FrameArrived(int channel) {
  if (closed_) return;
  streams_.FrameArrived(channel);
  snapshots_.FrameArrived(channel);
}

void HttpServer::SettingsReloaded() {
  if (closed_) return;
  const int channels = capture_.channelCount();
  streams_.EndChannelsFrom(channels);
  snapshots_.EndChannelsFrom(channels);
}

void HttpServer::Close() {
  if (closed_) return;
  closed_ = true;
  streams_.EndAll();
  snapshots_.EndAll();
  soup_server_disconnect(server_);
}

void HttpServer::OnHeaders(SoupServer*, SoupServerMessage* message, const char* path,
                           GHashTable*, gpointer self) {
  static_cast<HttpServer*>(self)->Admit(message, path);
}

void HttpServer::OnRequest(SoupServer*, SoupServerMessage* message, const char* path,
                           GHashTable*, gpointer self) {
  auto* server = static_cast<HttpServer*>(self);
  const Route route = FindRoute(path, server->capture_.channelCount());
  if (route.resource == Resource::NotFound) {
    // The channels changed between the headers and now (a reload).
    server->Admit(message, path);
    return;
  }
  server->Serve(message, route,
                std::strcmp(soup_server_message_get_method(message), "HEAD") == 0);
}

void HttpServer::Admit(SoupServerMessage* message, const char* path) {
  // Every request comes through here first, as soon as its headers are read
  // and before any body: the one place for the passwords and the limit on
  // clients. Nothing served takes a body, so a body is read and dropped as it
  // comes, never kept.
  soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
  // The one other site that may read the answers, told on every answer
  // (refusals too, so that its page can say why).
  if (!access_.allowOrigin.empty()) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin",
                                 access_.allowOrigin.c_str());
    soup_message_headers_replace(headers, "Vary", "Origin");
    if (passwords_ && access_.allowOrigin != "*")
      soup_message_headers_replace(headers, "Access-Control-Allow-Credentials", "true");
  }
  // Who asks comes first: without a password nothing says which paths exist.
  if (!LoggedIn(message)) return;
  const char* method = soup_server_message_get_method(message);
  const Route route = FindRoute(path, capture_.channelCount());
  if (route.resource == Resource::NotFound) {
    AnswerText(message, SOUP_STATUS_NOT_FOUND,
               std::string("nothing here: ") + path + " (the page is /, the channels are 1 to " +
                   std::to_string(capture_.channelCount()) + ")\n");
    return;
  }
  if (!MethodAllowed(method)) {
    AnswerText(message, SOUP_STATUS_METHOD_NOT_ALLOWED,
               std::string(method) + " is not allowed here; use GET or HEAD\n");
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow",
                                 "GET, HEAD");
    return;
  }
  // A stream holds a place until it ends; HEAD sends no stream.
  if (route.resource == Resource::Stream && std::strcmp(method, "GET") == 0) {
    std::optional<access::ClientLimit::Place> place =
        access_.limit->TryTake(access::Protocol::kHttp);
    if (!place) {
      AnswerText(message, SOUP_STATUS_SERVICE_UNAVAILABLE,
                 std::to_string(access_.limit->Maximum()) +
                     " clients are served already (over HTTP and RTSP together); try again "
                     "later\n");
      log_(Peer(message) + " is answered 503 Service Unavailable: " +
           std::to_string(access_.limit->Maximum()) + " clients are served already (--max-clients)");
      return;
    }
    g_object_set_data_full(G_OBJECT(message), kPlaceKey,
                           new access::ClientLimit::Place(std::move(*place)), [](gpointer p) {
                             delete static_cast<access::ClientLimit::Place*>(p);
                           });
  }
  // Admitted: OnRequest serves it once the request is read.
}

bool HttpServer::LoggedIn(SoupServerMessage* message) {
  if (!passwords_) return true;
  attemptUser_.clear();
  if (gchar* user = soup_auth_domain_accepts(passwords_, message)) {
    g_free(user);
    return true;
  }
  // No credentials at all is a browser's first request, before it asks its
  // user: only a password that was tried counts as a failed login.
  if (soup_message_headers_get_one(soup_server_message_get_request_headers(message),
                                   "Authorization")) {
    const char* host = soup_server_message_get_remote_host(message);
    if (const auto line = access_.failures->Note("HTTP", host ? host : "?", attemptUser_,
                                                 access::LogRateLimit::Clock::now()))
      log_(*line);
  }
  AnswerText(message, SOUP_STATUS_UNAUTHORIZED,
             "this server asks for a user and password (--auth-file)\n");
  soup_auth_domain_challenge(passwords_, message);  // WWW-Authenticate: Basic realm=Vessaro
  return false;
}

gboolean HttpServer::CheckPassword(SoupAuthDomain*, SoupServerMessage*, const char* user,
                                   const char* password, gpointer self) {
  auto* server = static_cast<HttpServer*>(self);
  server->attemptUser_ = user;
  return server->access_.passwords->Verify(user, password);
}

void HttpServer::Serve(SoupServerMessage* message, const Route& route, bool headOnly) {
  switch (route.resource) {
    case Resource::Page:
      return ServePageFile(message, "index.html", "text/html; charset=utf-8");
    case Resource::Script:
      return ServePageFile(message, "serve.js", "text/javascript; charset=utf-8");
    case Resource::Style:
      return ServePageFile(message, "serve.css", "text/css; charset=utf-8");
    case Resource::Icon:
      return ServePageFile(message, "favicon.svg", "image/svg+xml");
    case Resource::State:
      return AnswerText(
          message, SOUP_STATUS_OK,
          StateJson(capture_.Reports(), CountClients(),
                    static_cast<double>(g_get_monotonic_time() - startUs_) / 1e6),
          "application/json");
    case Resource::Metrics: {
      std::array<EncodeHistogram, kMaxChannels> encodeTimes;
      for (int channel = 0; channel < kMaxChannels; ++channel)
        encodeTimes[static_cast<size_t>(channel)] = capture_.feed(channel).histogram();
      return AnswerText(message, SOUP_STATUS_OK,
                        MetricsText(capture_.Reports(), CountClients(), encodeTimes),
                        "text/plain; version=0.0.4; charset=utf-8");
    }
    case Resource::Health: {
      std::string text;
      const bool healthy = HealthText(capture_.Reports(), text);
      return AnswerText(message, healthy ? SOUP_STATUS_OK : SOUP_STATUS_SERVICE_UNAVAILABLE, text);
    }
    case Resource::Stream:
      if (headOnly) {
        return AnswerText(message, SOUP_STATUS_OK, {},
                          (std::string("multipart/x-mixed-replace;boundary=") + kMjpegBoundary)
                              .c_str());
      }
      {
        // The place Admit took for it (every GET of a stream has one).
        std::unique_ptr<access::ClientLimit::Place> place(static_cast<access::ClientLimit::Place*>(
            g_object_steal_data(G_OBJECT(message), kPlaceKey)));
        if (!place) {
          AnswerText(message, SOUP_STATUS_SERVICE_UNAVAILABLE, "no place for this stream\n");
          return;
        }
        return streams_.Add(message, route.channel, std::move(*place));
      }
    case Resource::Snapshot:
      if (headOnly) return AnswerText(message, SOUP_STATUS_OK, {}, "image/jpeg");
      return snapshots_.Add(message, route.channel, g_get_monotonic_time() * 1000);
    case Resource::NotFound:
      break;
  }
}

void HttpServer::ServePageFile(SoupServerMessage* message, const char* name,
                               const char* contentType) {
  const std::string path = std::string("/vessaro/serve/") + name;
  GBytes* bytes = g_resource_lookup_data(vessaro_serve_page_get_resource(), path.c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) {
    AnswerText(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, path + " is not in the program\n");
    return;
  }
  AnswerBytes(message, bytes, contentType);
  g_bytes_unref(bytes);
}

}  // namespace vessaro::serve
