// SPDX-License-Identifier: LGPL-2.1-or-later
#include "MjpegStreams.h"

#include <sys/socket.h>

#include <cstdio>

#include "Answers.h"
#include "EncodedFrame.h"

namespace vessaro::serve {

struct MjpegStreams::Client {
  explicit Client(access::ClientLimit::Place place) : place(std::move(place)) {}
  MjpegStreams* owner = nullptr;
  SoupServerMessage* message = nullptr;  ///< one reference, held until Remove
  access::ClientLimit::Place place;      ///< given back with the client
  int channel = 0;
  bool sending = false;         ///< a part is on its way: nothing more until it is written
  gint64 sendingSinceUs = 0;    ///< when that part was handed to libsoup
  const char* why = "";         ///< why the server ended it, for the log
  int64_t lastCaptureNs = -1;   ///< the frame last sent, by its capture time
  uint64_t framesSent = 0;
  gint64 startUs = 0;
  std::string peer;
  gulong wroteChunk = 0;
  gulong finished = 0;
};

MjpegStreams::MjpegStreams(CaptureService& capture, Logger log)
    : capture_(capture), log_(std::move(log)), sweep_(g_timeout_add_seconds(1, Sweep, this)) {}

MjpegStreams::~MjpegStreams() {
  EndAll();
  g_source_remove(sweep_);
}

void MjpegStreams::Add(SoupServerMessage* message, int channel,
                       access::ClientLimit::Place place) {
  auto client = std::make_unique<Client>(std::move(place));
  client->owner = this;
  client->message = SOUP_SERVER_MESSAGE(g_object_ref(message));
  client->channel = channel;
  client->startUs = g_get_monotonic_time();
  client->peer = Peer(message);

  SetClosedHeaders(message);
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  const std::string type = std::string("multipart/x-mixed-replace;boundary=") + kMjpegBoundary;
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  // The stream ends when the connection does: no length, no chunks, as
  // browsers, ffmpeg and VLC read MJPEG.
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_EOF);
  // Each part is dropped once written: the body never grows.
  soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
  // The kernel's queue towards the client is bounded too (the kernel
  // doubles the value): room for many frames on any network, but a client
  // that reads nothing fills it within seconds, not minutes, and then skips
  // frames, and is closed kStalledSeconds later.
  if (GSocket* socket = soup_server_message_get_socket(message))
    g_socket_set_option(socket, SOL_SOCKET, SO_SNDBUF, kSendQueueBytes / 2, nullptr);

  Client* raw = client.get();
  raw->wroteChunk = g_signal_connect(message, "wrote-chunk", G_CALLBACK(OnWroteChunk), raw);
  raw->finished = g_signal_connect(message, "finished", G_CALLBACK(OnFinished), raw);
  std::list<std::unique_ptr<Client>>& list = clients_[static_cast<size_t>(channel)];
  list.push_back(std::move(client));
  capture_.feed(channel).Watch();
  log_(raw->peer + " watches channel " + std::to_string(channel + 1) + " (" +
       std::to_string(list.size()) + " watching)");
  // The newest frame at once, so that a channel without new frames (gone,
  // stopped) still shows its last picture.
  SendNewest(*raw);
}

void MjpegStreams::FrameArrived(int channel) {
  for (const std::unique_ptr<Client>& client : clients_[static_cast<size_t>(channel)]) {
    if (!client->sending) SendNewest(*client);
  }
}

void MjpegStreams::SendNewest(Client& client) {
  const std::shared_ptr<const EncodedFrame> frame = capture_.feed(client.channel).Newest();
  if (!frame || frame->info.captureTimeNs == client.lastCaptureNs) return;
  client.sending = true;
  client.sendingSinceUs = g_get_monotonic_time();
  client.lastCaptureNs = frame->info.captureTimeNs;
  ++client.framesSent;
  soup_message_body_append_bytes(soup_server_message_get_response_body(client.message),
                                 frame->part);
  soup_server_message_unpause(client.message);
}

void MjpegStreams::OnWroteChunk(SoupServerMessage*, gpointer data) {
  auto* client = static_cast<Client*>(data);
  client->sending = false;
  client->owner->SendNewest(*client);
}

void MjpegStreams::OnFinished(SoupServerMessage*, gpointer data) {
  auto* client = static_cast<Client*>(data);
  client->owner->Remove(client, client->why);
}

gboolean MjpegStreams::Sweep(gpointer self) {
  auto* streams = static_cast<MjpegStreams*>(self);
  const gint64 now = g_get_monotonic_time();
  for (const std::list<std::unique_ptr<Client>>& list : streams->clients_) {
    for (const std::unique_ptr<Client>& client : list) {
      if (!client->sending || *client->why != '\0' ||
          now - client->sendingSinceUs < kStalledSeconds * G_USEC_PER_SEC)
        continue;
      // Its connection ends: libsoup finishes the message, and OnFinished
      // forgets the client.
      client->why = ": it took no frame for 30 s";
      if (GSocket* socket = soup_server_message_get_socket(client->message))
        g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    }
  }
  return G_SOURCE_CONTINUE;
}

void MjpegStreams::Remove(Client* client, const char* why) {
  std::list<std::unique_ptr<Client>>& list = clients_[static_cast<size_t>(client->channel)];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() != client) continue;
    std::unique_ptr<Client> gone = std::move(*it);
    list.erase(it);
    g_signal_handler_disconnect(gone->message, gone->wroteChunk);
    g_signal_handler_disconnect(gone->message, gone->finished);
    capture_.feed(gone->channel).Unwatch();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  static_cast<double>(g_get_monotonic_time() - gone->startUs) / 1e6);
    log_(gone->peer + " stopped watching channel " + std::to_string(gone->channel + 1) +
         " after " + seconds + " s, " + std::to_string(gone->framesSent) + " frames (" +
         std::to_string(list.size()) + " watching)" + why);
    g_object_unref(gone->message);
    return;
  }
}

void MjpegStreams::EndChannelsFrom(int channels) {
  for (int channel = channels; channel < kMaxChannels; ++channel) {
    std::list<std::unique_ptr<Client>>& list = clients_[static_cast<size_t>(channel)];
    while (!list.empty()) {
      SoupServerMessage* message = SOUP_SERVER_MESSAGE(g_object_ref(list.front()->message));
      Remove(list.front().get(), ": the channel is no longer served");
      // An empty last chunk ends the body; with EOF, the connection closes.
      soup_message_body_complete(soup_server_message_get_response_body(message));
      soup_server_message_unpause(message);
      g_object_unref(message);
    }
  }
}

void MjpegStreams::EndAll() {
  for (std::list<std::unique_ptr<Client>>& list : clients_) {
    while (!list.empty()) Remove(list.front().get(), ": the server closes");
  }
}

int MjpegStreams::clients(int channel) const {
  return static_cast<int>(clients_[static_cast<size_t>(channel)].size());
}

}  // namespace vessaro::serve
