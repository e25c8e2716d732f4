// SPDX-License-Identifier: LGPL-2.1-or-later
// The HTTP side of vessaro-serve, on libsoup's server and the GLib main loop:
// the page and its files, /state, /metrics, /healthz, and each channel's
// MJPEG stream and snapshot. Every request is admitted in one place (Admit,
// once its headers are in, before any body): its password, its path and
// method, and a place for a stream (--max-clients, shared with RTSP). It is
// then answered from the capture's last sample, or from the feeds' frames as
// they come: no handler ever waits, so one slow client or card never holds
// up another. The connections themselves are bounded by ConnectionGuard.
//
// Thread: the main loop's, every call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "CaptureService.h"
#include "ClientLimit.h"
#include "ConnectionGuard.h"
#include "FailedAttempts.h"
#include "ListenAddress.h"
#include "MjpegStreams.h"
#include "PasswordFile.h"
#include "Reports.h"
#include "Routes.h"
#include "Snapshots.h"

namespace vessaro::serve {

/// Who may ask and how: everything borrowed must outlive the server.
struct HttpAccess {
  const access::PasswordFile* passwords = nullptr;  ///< null: no password asked
  access::FailedAttempts* failures = nullptr;       ///< with passwords
  access::ClientLimit* limit = nullptr;             ///< never null
  GTlsCertificate* certificate = nullptr;           ///< null: plain HTTP
  std::string allowOrigin;                          ///< empty: no cross-origin header
  /// The RTSP clients of a channel (from 0), for /state and /metrics.
  std::function<int(int channel)> rtspViewers;
};

class HttpServer {
 public:
  /// `capture` must be started before the main loop runs and outlive this;
  /// `clientLog` takes one line per client that comes, goes or is refused.
  HttpServer(CaptureService& capture, HttpAccess access, MjpegStreams::Logger clientLog);
  /// Close().
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Listens on `address` and `port` (0: a free one). False with `problem`
  /// in words when it cannot.
  bool Listen(const access::ListenAddress& address, int port, std::string& problem);
  /// The page's address for a client, "http://127.0.0.1:8080/" (https with
  /// TLS; this machine's name when listening on every interface), once
  /// listening.
  const std::string& url() const { return url_; }

  /// The feed of `channel` has a new frame.
  void FrameArrived(int channel);
  /// The settings were reloaded: clients of channels no longer served end.
  void SettingsReloaded();
  /// Ends every client and closes every connection and the listening
  /// sockets. Idempotent.
  void Close();

 private:
  /// libsoup's early handler: the headers are read, the body not yet.
  static void OnHeaders(SoupServer* server, SoupServerMessage* message, const char* path,
                        GHashTable* query, gpointer self);
  /// libsoup's handler: the whole request is read (unless Admit answered).
  static void OnRequest(SoupServer* server, SoupServerMessage* message, const char* path,
                        GHashTable* query, gpointer self);
  /// Answers a request that is refused (404, 405) at once; leaves the
  /// others to OnRequest.
  void Admit(SoupServerMessage* message, const char* path);
  /// Whether `message` carries a user and password of the file; when not,
  /// answers it 401 with the challenge and logs the attempt.
  bool LoggedIn(SoupServerMessage* message);
  /// The password check of libsoup's Basic domain.
  static gboolean CheckPassword(SoupAuthDomain* domain, SoupServerMessage* message,
                                const char* user, const char* password, gpointer self);
  void Serve(SoupServerMessage* message, const Route& route, bool headOnly);
  ClientCounts CountClients() const;
  void ServePageFile(SoupServerMessage* message, const char* name, const char* contentType);

  CaptureService& capture_;
  const HttpAccess access_;
  const MjpegStreams::Logger log_;
  SoupServer* server_;  ///< owned
  /// Basic authentication of the password file; owned; null without one.
  SoupAuthDomain* passwords_ = nullptr;
  std::string attemptUser_;  ///< the user of the password CheckPassword last saw
  std::unique_ptr<ConnectionGuard> guard_;
  MjpegStreams streams_;
  Snapshots snapshots_;
  const gint64 startUs_;
  std::string url_;
  bool closed_ = false;
};

}  // namespace vessaro::serve
