// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Snapshots.h"

#include "Answers.h"
#include "ChannelState.h"
#include "ServedStates.h"
#include "EncodedFrame.h"

namespace vessaro::serve {

// One paused snapshot request. The static callbacks receive a raw pointer to it and reach the
// object through `owner`. The ids let Answer cancel both callbacks.
struct Snapshots::Wait {
  Snapshots* owner = nullptr;
  SoupServerMessage* message = nullptr;  ///< one reference, held until answered
  int channel = 0;
  int64_t requestNs = 0;
  guint timeout = 0;  ///< the 2 s source
  gulong finished = 0;
};

Snapshots::Snapshots(CaptureService& capture) : capture_(capture) {}

Snapshots::~Snapshots() { EndAll(); }

// Takes a reference to the message, arms the timeout and the "finished" handler with the raw Wait,
// which the list owns, then pauses the message. Each Add Watches the feed once, and Answer
// Unwatches it once.
void Snapshots::Add(SoupServerMessage* message, int channel, int64_t requestNs) {
  auto wait = std::make_unique<Wait>();
  wait->owner = this;
  wait->message = SOUP_SERVER_MESSAGE(g_object_ref(message));
  wait->channel = channel;
  wait->requestNs = requestNs;
  Wait* raw = wait.get();
  wait->timeout = g_timeout_add(kWaitMs, OnTimeout, raw);
  wait->finished = g_signal_connect(message, "finished", G_CALLBACK(OnFinished), raw);
  soup_server_message_pause(message);
  // `channel` is used as an index unchecked; it must be below kMaxChannels.
  waits_[static_cast<size_t>(channel)].push_back(std::move(wait));
  capture_.feed(channel).Watch();
}

// Only frames captured after the request count. For example, with requestNs 1000, a frame at 1000
// is skipped and one at 1001 is answered. One frame can answer several waits.
void Snapshots::FrameArrived(int channel) {
  const std::shared_ptr<const EncodedFrame> frame = capture_.feed(channel).Newest();
  if (!frame) return;
  std::list<std::unique_ptr<Wait>>& list = waits_[static_cast<size_t>(channel)];
  for (auto it = list.begin(); it != list.end();) {
    // The iterator moves on before Answer erases the element it pointed to.
    Wait* wait = (it++)->get();  // Answer erases it
    if (frame->info.captureTimeNs <= wait->requestNs) continue;
    Answer(wait, SOUP_STATUS_OK, frame.get(), {});
  }
}

gboolean Snapshots::OnTimeout(gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  // Zeroing the id stops Answer from calling g_source_remove on a source that returning
  // G_SOURCE_REMOVE already ends.
  wait->timeout = 0;  // this source ends with the return
  std::string text = "channel " + std::to_string(wait->channel + 1) + ": no frame within " +
                     std::to_string(kWaitMs / 1000) + " s";
  for (const ChannelReport& report : wait->owner->capture_.Reports()) {
    if (report.channel != wait->channel) continue;
    const VessaroChannelStatus& status = report.figures.status;
    text += "; " + std::string(status.device) + " is " + host::ChannelStateName(status.state);
    if (status.lastError != 0) text += ": " + ErrorText(status.lastError);
  }
  wait->owner->Answer(wait, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr, text + "\n");
  return G_SOURCE_REMOVE;
}

// Status 0 makes Answer forget the wait without answering or unpausing.
void Snapshots::OnFinished(SoupServerMessage*, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  wait->owner->Answer(wait, 0, nullptr, {});  // the client went away: nothing to answer
}

// Finds the wait by pointer. If it is not found, nothing happens, so a second call for the same
// wait is harmless.
void Snapshots::Answer(Wait* wait, guint status, const EncodedFrame* frame,
                       const std::string& text) {
  std::list<std::unique_ptr<Wait>>& list = waits_[static_cast<size_t>(wait->channel)];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() != wait) continue;
    std::unique_ptr<Wait> done = std::move(*it);
    list.erase(it);
    // Cancels the timeout and the signal handler before the Wait is freed, so neither fires with a
    // dangling pointer.
    if (done->timeout != 0) g_source_remove(done->timeout);
    g_signal_handler_disconnect(done->message, done->finished);
    capture_.feed(done->channel).Unwatch();
    // With SOUP_STATUS_OK, `frame` must not be null.
    if (status == SOUP_STATUS_OK) {
      GBytes* jpeg = JpegBytes(*frame);
      AnswerBytes(done->message, jpeg, "image/jpeg");
      g_bytes_unref(jpeg);
      soup_message_headers_replace(soup_server_message_get_response_headers(done->message),
                                   "X-Frame-Number",
                                   std::to_string(frame->info.frameNumber).c_str());
    } else if (status != 0) {
      AnswerText(done->message, status, text);
    }
    // Only an answered message is resumed. With status 0 it stays paused.
    if (status != 0) soup_server_message_unpause(done->message);
    // Drops the reference taken in Add.
    g_object_unref(done->message);
    return;
  }
}

// Loops while the list is not empty, because each Answer erases the front element.
void Snapshots::EndChannelsFrom(int channels) {
  for (int channel = channels; channel < kMaxChannels; ++channel) {
    std::list<std::unique_ptr<Wait>>& list = waits_[static_cast<size_t>(channel)];
    while (!list.empty())
      Answer(list.front().get(), SOUP_STATUS_NOT_FOUND,
             nullptr, "channel " + std::to_string(channel + 1) + " is no longer served\n");
  }
}

// Status 0 drops every wait unanswered and leaves its message paused.
void Snapshots::EndAll() {
  for (std::list<std::unique_ptr<Wait>>& list : waits_) {
    while (!list.empty()) Answer(list.front().get(), 0, nullptr, {});
  }
}

}  // namespace vessaro::serve
