// SPDX-License-Identifier: LGPL-2.1-or-later
#include "RtspService.h"

#include <chrono>
#include <utility>

#include "FailedAttempts.h"

#include "MessageText.h"
#include "RtspEncoder.h"

namespace vessaro::rtsp {
namespace {

// The connections the kernel queues before they are accepted: GStreamer's 5
// makes a burst of connects (a player's retries, a scanner) wait for SYN
// retransmits, seconds for the good clients among them.
constexpr int kListenQueue = 128;

constexpr const char* kChannelKey = "vessaro-channel";  // on a factory, a media: channel + 1
constexpr const char* kViewingKey = "vessaro-viewing";  // on a client: a bit per channel

std::string ChannelPath(int channel) { return "/channel" + std::to_string(channel + 1); }

}  // namespace

struct RtspService::Shared {
  MediaBuilt built;
  ChannelReady ready;
  Logger log;
  GstRTSPMountPoints* mounts = nullptr;  ///< owned (a reference of the server's)
  std::array<std::atomic<int>, kMaxChannels> viewers{};

  std::mutex mutex;  ///< guards the three fields below
  std::string lastText;
  gint64 lastTime = 0;
  access::LogRateLimit messages{10};
  access::LogRateLimit refusals;  ///< the lines of channels without pictures
  access::LogRateLimit viewerLines{20, std::chrono::seconds(10)};  ///< who comes and goes

  ~Shared() {
    if (mounts) g_object_unref(mounts);
  }

  /// The channel (from 0) a request is for, or -1: its stream's, once the
  /// server found it (SETUP, PLAY), else its path's (DESCRIBE, TEARDOWN of
  /// the whole; the path of one stream, "/channel1/stream=0", is no mount).
  /// Thread: the client thread.
  int ChannelOf(const GstRTSPContext* ctx) const {
    if (ctx->media)
      return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(ctx->media), kChannelKey)) - 1;
    if (!ctx->uri || !ctx->uri->abspath) return -1;
    GstRTSPMediaFactory* factory = gst_rtsp_mount_points_match(mounts, ctx->uri->abspath, nullptr);
    if (!factory) return -1;
    const int channel = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(factory), kChannelKey)) - 1;
    g_object_unref(factory);
    return channel;
  }

  /// One line of a pipeline's error or warning: the same text within two
  /// seconds once (a card's trouble reaches every element), and at most ten
  /// lines a minute. Thread: the streaming thread that posts it.
  void Message(GstMessage* message, int channel) {
    const std::string text = MessageText(message);
    uint64_t heldBack = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      const gint64 now = g_get_monotonic_time();
      if (text == lastText && now - lastTime < 2 * G_USEC_PER_SEC) return;
      lastText = text;
      lastTime = now;
      if (!messages.Admit(access::LogRateLimit::Clock::now(), heldBack)) return;
    }
    log((channel >= 0 ? ChannelPath(channel) + ": " : std::string()) +
        (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? "error: " : "") + text +
        (heldBack ? " (and " + std::to_string(heldBack) + " more messages since)"
                  : std::string()));
  }
};

namespace {

using SharedRef = std::shared_ptr<RtspService::Shared>;

// Signal data that keeps the shared state alive as long as the signal.
gpointer Keep(const SharedRef& shared) { return new SharedRef(shared); }
void Release(gpointer data, GClosure*) { delete static_cast<SharedRef*>(data); }
RtspService::Shared& Of(gpointer data) { return **static_cast<SharedRef*>(data); }

void OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
  auto* watch = static_cast<std::pair<SharedRef, int>*>(data);
  watch->first->Message(message, watch->second);
}

void Watch(const SharedRef& shared, GstElement* pipeline, int channel) {
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_enable_sync_message_emission(bus);
  for (const char* signal : {"sync-message::error", "sync-message::warning"}) {
    g_signal_connect_data(bus, signal, G_CALLBACK(OnBusMessage),
                          new std::pair<SharedRef, int>(shared, channel),
                          [](gpointer data, GClosure*) {
                            delete static_cast<std::pair<SharedRef, int>*>(data);
                          },
                          static_cast<GConnectFlags>(0));
  }
  gst_object_unref(bus);
}

// A client that asks for a channel without pictures is told 503 at once: a
// stream waits for its first picture before it is described, and the
// server's one client thread would wait with it.
GstRTSPStatusCode BeforeStream(GstRTSPClient*, GstRTSPContext* ctx, gpointer data) {
  RtspService::Shared& shared = Of(data);
  const int channel = shared.ChannelOf(ctx);
  if (channel < 0 || !shared.ready || shared.ready(channel)) return GST_RTSP_STS_OK;
  uint64_t heldBack = 0;
  bool admitted;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    admitted = shared.refusals.Admit(access::LogRateLimit::Clock::now(), heldBack);
  }
  if (admitted)
    shared.log(ChannelPath(channel) +
               " gives no pictures now: its client is answered 503 Service Unavailable" +
               (heldBack ? " (and " + std::to_string(heldBack) + " more since)" : std::string()));
  return GST_RTSP_STS_SERVICE_UNAVAILABLE;
}

guint Viewing(GstRTSPClient* client) {
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(client), kViewingKey));
}

// One line per client that starts or stops watching a channel, at most 20
// in 10 s.
void LogViewer(GstRTSPClient* client, RtspService::Shared& shared, int channel, bool starts,
               int viewers) {
  uint64_t heldBack = 0;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.viewerLines.Admit(access::LogRateLimit::Clock::now(), heldBack)) return;
  }
  GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
  const char* peer = connection ? gst_rtsp_connection_get_ip(connection) : nullptr;
  shared.log(access::Printable(peer ? peer : "a client", 64) +
             (starts ? " watches " : " stopped watching ") + ChannelPath(channel) +
             " over RTSP (" + std::to_string(viewers) + " watching)" +
             (heldBack ? " (and " + std::to_string(heldBack) + " more such lines since)"
                       : std::string()));
}

void SetViewing(GstRTSPClient* client, RtspService::Shared& shared, guint now) {
  const guint before = Viewing(client);
  g_object_set_data(G_OBJECT(client), kViewingKey, GUINT_TO_POINTER(now));
  for (int channel = 0; channel < kMaxChannels; ++channel) {
    const guint bit = 1u << channel;
    if ((before & bit) == (now & bit)) continue;
    const bool starts = (now & bit) != 0;
    const int viewers = shared.viewers[static_cast<size_t>(channel)] += starts ? 1 : -1;
    LogViewer(client, shared, channel, starts, viewers);
  }
}

// A client views a channel from its SETUP (answered) until its TEARDOWN or
// until it leaves.
void AfterSetup(GstRTSPClient* client, GstRTSPContext* ctx, gpointer data) {
  RtspService::Shared& shared = Of(data);
  const int channel = shared.ChannelOf(ctx);

  if (channel >= 0) SetViewing(client, shared, Viewing(client) | (1u << channel));
}

void AfterTeardown(GstRTSPClient* client, GstRTSPContext* ctx, gpointer data) {
  RtspService::Shared& shared = Of(data);
  const int channel = shared.ChannelOf(ctx);
  if (channel >= 0) SetViewing(client, shared, Viewing(client) & ~(1u << channel));
}

void Closed(GstRTSPClient* client, gpointer data) { SetViewing(client, Of(data), 0); }

void Connect(GstRTSPClient* client, const char* signal, GCallback callback,
             const SharedRef& shared) {
  g_signal_connect_data(client, signal, callback, Keep(shared), Release,
                        static_cast<GConnectFlags>(0));
}

}  // namespace

RtspService::RtspService(RtspServiceSetup setup, MediaBuilt built, ChannelReady ready)
    : setup_(std::move(setup)), shared_(std::make_shared<Shared>()), server_(gst_rtsp_server_new()) {
  shared_->built = std::move(built);
  shared_->ready = std::move(ready);
  shared_->log = setup_.access.log;
  shared_->mounts = gst_rtsp_server_get_mount_points(server_);
}

RtspService::~RtspService() {
  Close();
  g_object_unref(server_);
}

bool RtspService::Listen(std::string& problem) {
  gst_rtsp_server_set_address(server_, setup_.address.text.c_str());
  gst_rtsp_server_set_service(server_, std::to_string(setup_.port).c_str());
  gst_rtsp_server_set_backlog(server_, kListenQueue);
  // Before the access rules, so that a channel without pictures is refused
  // before a client takes a place for it.
  g_signal_connect_data(server_, "client-connected", G_CALLBACK(OnClientConnected),
                        Keep(shared_), Release, static_cast<GConnectFlags>(0));
  SetUpRtspAccess(server_, setup_.access);
  GError* error = nullptr;
  GSource* source = gst_rtsp_server_create_source(server_, nullptr, &error);
  if (!source) {
    problem = "cannot listen on " + setup_.address.text + " port " + std::to_string(setup_.port) +
              " for RTSP: " + (error ? error->message : "no socket") +
              " (another program on that port, or an address this machine does not have?)";
    g_clear_error(&error);
    return false;
  }
  g_source_attach(source, nullptr);
  g_source_unref(source);  // the context holds it; Close destroys it
  listening_ = source;
  port_ = gst_rtsp_server_get_bound_port(server_);
  url_ = access::ServerUrl(setup_.access.certificate ? "rtsps" : "rtsp", setup_.address, port_,
                           g_get_host_name());
  return true;
}

void RtspService::Mount(int channel, const std::string& source) {
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  const std::string launch =
      "( " + source + " name=source ! " + EncodeLaunch(setup_.encoder) + " )";
  gst_rtsp_media_factory_set_launch(factory, launch.c_str());
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  AllowViewers(factory);
  g_object_set_data(G_OBJECT(factory), kChannelKey, GINT_TO_POINTER(channel + 1));
  g_signal_connect_data(factory, "media-constructed", G_CALLBACK(OnMediaConstructed),
                        Keep(shared_), Release, static_cast<GConnectFlags>(0));
  // The mount points take the factory's reference.
  gst_rtsp_mount_points_add_factory(shared_->mounts, ChannelPath(channel).c_str(), factory);
}

void RtspService::Unmount(int channel) {
  gst_rtsp_mount_points_remove_factory(shared_->mounts, ChannelPath(channel).c_str());
}

void RtspService::WatchMessages(GstElement* pipeline, int channel) {
  Watch(shared_, pipeline, channel);
}

int RtspService::Viewers(int channel) const {
  if (channel < 0 || channel >= kMaxChannels) return 0;
  return shared_->viewers[static_cast<size_t>(channel)];
}

void RtspService::Close() {
  if (closed_) return;
  closed_ = true;
  if (listening_) {
    g_source_destroy(listening_);  // closes the listening socket
    listening_ = nullptr;
  }
  // Sessions first, so that streams whose clients went away without a word
  // (RTP over UDP) stop too, then every connection.
  GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server_);
  GList* removed = gst_rtsp_session_pool_filter(
      pool, [](GstRTSPSessionPool*, GstRTSPSession*, gpointer) { return GST_RTSP_FILTER_REMOVE; },
      nullptr);
  g_list_free_full(removed, g_object_unref);
  g_object_unref(pool);
  removed = gst_rtsp_server_client_filter(
      server_, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; },
      nullptr);
  g_list_free_full(removed, g_object_unref);
}

void RtspService::OnMediaConstructed(GstRTSPMediaFactory* factory, GstRTSPMedia* media,
                                     gpointer data) {
  const SharedRef& shared = *static_cast<SharedRef*>(data);
  const int channel = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(factory), kChannelKey)) - 1;
  g_object_set_data(G_OBJECT(media), kChannelKey, GINT_TO_POINTER(channel + 1));
  GstElement* element = gst_rtsp_media_get_element(media);
  GstObject* pipeline = gst_object_get_parent(GST_OBJECT(element));
  gst_object_unref(element);
  if (pipeline) {
    Watch(shared, GST_ELEMENT(pipeline), channel);
    gst_object_unref(pipeline);
  }
  if (shared->built) shared->built(channel, media);
}

void RtspService::OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
  const SharedRef& shared = *static_cast<SharedRef*>(data);
  Connect(client, "pre-describe-request", G_CALLBACK(BeforeStream), shared);
  Connect(client, "pre-setup-request", G_CALLBACK(BeforeStream), shared);
  Connect(client, "setup-request", G_CALLBACK(AfterSetup), shared);
  Connect(client, "teardown-request", G_CALLBACK(AfterTeardown), shared);
  Connect(client, "closed", G_CALLBACK(Closed), shared);
}

}  // namespace vessaro::rtsp
