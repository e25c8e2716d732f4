// SPDX-License-Identifier: LGPL-2.1-or-later
#include "RtspAccess.h"

#include <string.h>

#include <optional>
#include <string>
#include <string_view>

namespace vessaro::rtsp {
namespace {

// GstRTSPAuth with the password file behind Basic authentication. The
// default authenticate compares the header with tokens made from the plain
// password, which the file does not hold.
struct FileAuth {
  GstRTSPAuth parent;
  const access::PasswordFile* passwords;  ///< borrowed; null: everyone is a viewer
  access::FailedAttempts* failures;       ///< borrowed
  const Logger* log;                      ///< borrowed (the server's Limits)
  GstRTSPToken* viewer;                   ///< owned: the token of every logged-in client
};

// What the client signals and the session sweep share: set up once, freed
// with the server, which ends the sweep.
struct Limits {
  ~Limits() {
    if (sweep != 0) g_source_remove(sweep);
  }
  access::ClientLimit* limit = nullptr;  ///< borrowed
  Logger log;
  access::LogRateLimit refusals;  ///< the lines of 503 answers
  guint sweep = 0;                ///< the session sweep's source on the main context
};

struct FileAuthClass {
  GstRTSPAuthClass parent;
};

GObjectClass* gAuthParentClass = nullptr;

// The user of a Basic header's base64 "user:password", and whether the
// password is the user's.
bool CheckBasic(const FileAuth& auth, const char* encoded, std::string& user) {
  gsize length = 0;
  guchar* decoded = g_base64_decode(encoded, &length);
  const std::string_view pair(reinterpret_cast<const char*>(decoded), length);
  const size_t colon = pair.find(':');
  bool good = false;
  if (colon != std::string_view::npos) {
    user = std::string(pair.substr(0, colon));
    good = auth.passwords->Verify(user, pair.substr(colon + 1));
  } else {
    user = std::string(pair);
  }
  // The password leaves no copy behind.
  if (decoded) explicit_bzero(decoded, length);
  g_free(decoded);
  return good;
}

gboolean Authenticate(GstRTSPAuth* base, GstRTSPContext* ctx) {
  auto* auth = reinterpret_cast<FileAuth*>(base);
  ctx->token = nullptr;
  if (!auth->passwords) {
    ctx->token = auth->viewer;  // TLS alone: everyone may watch
    return TRUE;
  }
  GstRTSPAuthCredential** credentials =
      gst_rtsp_message_parse_auth_credentials(ctx->request, GST_RTSP_HDR_AUTHORIZATION);
  if (!credentials) return TRUE;  // no token: 401 with WWW-Authenticate
  bool tried = false;
  std::string user;
  for (GstRTSPAuthCredential** credential = credentials; *credential; ++credential) {
    if ((*credential)->scheme != GST_RTSP_AUTH_BASIC || !(*credential)->authorization) continue;
    tried = true;
    if (CheckBasic(*auth, (*credential)->authorization, user)) {
      ctx->token = auth->viewer;
      break;
    }
  }
  gst_rtsp_auth_credentials_free(credentials);
  if (!ctx->token) {
    const char* peer = ctx->conn ? gst_rtsp_connection_get_ip(ctx->conn) : nullptr;
    if (const auto line = auth->failures->Note("RTSP", peer ? peer : "?", tried ? user : "",
                                               access::LogRateLimit::Clock::now()))
      (*auth->log)(*line);
  }
  return TRUE;
}

void AuthFinalize(GObject* object) {
  gst_rtsp_token_unref(reinterpret_cast<FileAuth*>(object)->viewer);
  gAuthParentClass->finalize(object);
}

void AuthClassInit(gpointer klass, gpointer) {
  gAuthParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = AuthFinalize;
  GST_RTSP_AUTH_CLASS(klass)->authenticate = Authenticate;
}

void AuthInstanceInit(GTypeInstance* instance, gpointer) {
  auto* auth = reinterpret_cast<FileAuth*>(instance);
  auth->passwords = nullptr;
  auth->failures = nullptr;
  auth->log = nullptr;
  auth->viewer = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kViewerRole,
                                    nullptr);
}

GType FileAuthType() {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GType registered = g_type_register_static_simple(
        GST_TYPE_RTSP_AUTH, g_intern_static_string("VessaroFileAuth"), sizeof(FileAuthClass),
        AuthClassInit, sizeof(FileAuth), AuthInstanceInit, static_cast<GTypeFlags>(0));
    g_once_init_leave(&type, registered);
  }
  return type;
}

constexpr const char* kPlaceKey = "vessaro-client-place";

bool HoldsPlace(GstRTSPClient* client) {
  return g_object_get_data(G_OBJECT(client), kPlaceKey) != nullptr;
}

void LogRefusal(GstRTSPClient* client, Limits& limits) {
  uint64_t heldBack = 0;
  if (!limits.refusals.Admit(access::LogRateLimit::Clock::now(), heldBack)) return;
  GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
  const char* peer = connection ? gst_rtsp_connection_get_ip(connection) : nullptr;
  limits.log("a client from " + access::Printable(peer ? peer : "?", 64) +
             " is answered 503 Service Unavailable: " + std::to_string(limits.limit->Maximum()) +
             " clients are served already (--max-clients)" +
             (heldBack ? " (and " + std::to_string(heldBack) + " more since)" : std::string()));
}

// A DESCRIBE while every place is taken is answered 503 at once, so that a
// player says why before it asks for a stream.
GstRTSPStatusCode BeforeDescribe(GstRTSPClient* client, GstRTSPContext*, gpointer data) {
  auto* limits = static_cast<Limits*>(data);
  if (HoldsPlace(client) || limits->limit->Taken() < limits->limit->Maximum())
    return GST_RTSP_STS_OK;
  LogRefusal(client, *limits);
  return GST_RTSP_STS_SERVICE_UNAVAILABLE;
}

// A client takes its place with its first SETUP, when a stream begins, and
// keeps it until its connection closes: connections that only talk (or
// never finish a request) take none, and the server's own timeout closes
// them.
GstRTSPStatusCode BeforeSetup(GstRTSPClient* client, GstRTSPContext*, gpointer data) {
  auto* limits = static_cast<Limits*>(data);
  if (HoldsPlace(client)) return GST_RTSP_STS_OK;
  std::optional<access::ClientLimit::Place> place =
      limits->limit->TryTake(access::Protocol::kRtsp);
  if (!place) {
    LogRefusal(client, *limits);
    return GST_RTSP_STS_SERVICE_UNAVAILABLE;
  }
  g_object_set_data_full(G_OBJECT(client), kPlaceKey,
                         new access::ClientLimit::Place(std::move(*place)), [](gpointer p) {
                           delete static_cast<access::ClientLimit::Place*>(p);
                         });
  return GST_RTSP_STS_OK;
}

void GiveBackPlace(GstRTSPClient* client, gpointer) {
  g_object_set_data(G_OBJECT(client), kPlaceKey, nullptr);
}

// (pre-options-request is left alone: answering it with an error frees a
// message of the server's stack in GStreamer 1.22.)
void ClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer limits) {
  g_signal_connect(client, "pre-describe-request", G_CALLBACK(BeforeDescribe), limits);
  g_signal_connect(client, "pre-setup-request", G_CALLBACK(BeforeSetup), limits);
  g_signal_connect(client, "closed", G_CALLBACK(GiveBackPlace), nullptr);
}

// Sessions whose client stopped sending keep-alives are removed, and their
// streams with them.
gboolean SweepSessions(gpointer data) {
  GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(static_cast<GstRTSPServer*>(data));
  gst_rtsp_session_pool_cleanup(pool);
  g_object_unref(pool);
  return G_SOURCE_CONTINUE;
}

constexpr const char* kLimitsKey = "vessaro-limits";

}  // namespace

void SetUpRtspAccess(GstRTSPServer* server, const RtspAccessSetup& setup) {
  auto* limits = new Limits;
  limits->limit = setup.limit;
  limits->log = setup.log;
  g_object_set_data_full(G_OBJECT(server), kLimitsKey, limits,
                         [](gpointer p) { delete static_cast<Limits*>(p); });
  if (setup.passwords || setup.certificate) {
    auto* auth = static_cast<FileAuth*>(g_object_new(FileAuthType(), nullptr));
    auth->passwords = setup.passwords;
    auth->failures = setup.failures;
    auth->log = &limits->log;
    if (setup.certificate) gst_rtsp_auth_set_tls_certificate(&auth->parent, setup.certificate);
    gst_rtsp_auth_set_supported_methods(&auth->parent, GST_RTSP_AUTH_BASIC);
    gst_rtsp_auth_set_realm(&auth->parent, "Vessaro");
    gst_rtsp_server_set_auth(server, &auth->parent);
    g_object_unref(auth);
  }
  g_signal_connect(server, "client-connected", G_CALLBACK(ClientConnected), limits);
  // Without a reference: the server's end removes the sweep (~Limits).
  limits->sweep = g_timeout_add_seconds(2, SweepSessions, server);
}

void AllowViewers(GstRTSPMediaFactory* factory) {
  gst_rtsp_media_factory_add_role(factory, kViewerRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                  G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                  G_TYPE_BOOLEAN, TRUE, nullptr);
}

}  // namespace vessaro::rtsp
