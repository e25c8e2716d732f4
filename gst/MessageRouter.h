// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's message boxes as bus messages: the plugin installs one
// message receiver in its generation library, which posts each box as an
// element warning of the element it concerns, and keeps its text for the
// element's own error, which must carry its reason: gst-launch-1.0 and
// OpenCV print an element's error, not the warnings posted before it.
//
// A box raised while an element calls into the library (joining the capture,
// taking a picture) goes to that element; a box raised elsewhere (a card that
// fails on the snap thread) goes to every element of the plugin that is
// started, and is kept among the recent ones (LibraryMessagesSince).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <gst/gst.h>

#include <vessaro/MessageHandler.h>

namespace vessaro::gst {

/// One box of the library, as its receiver hands it over.
struct LibraryMessage {
  int channel;          ///< from 0; -1: about no one channel (the settings, the SDK)
  std::string caption;  ///< "Settings warning", "Error", ...
  std::string text;     ///< may hold several lines
};

/// Installs the router as the message receiver of the plugin's generation
/// library; once per process, at the plugin's load. Thread: any.
void InstallMessageRouter();

/// Adds `element` to the started elements (reference taken) or removes it.
/// Thread: any.
void RouteMessagesTo(GstElement* element);
void StopRoutingTo(GstElement* element);

/// A mark of the boxes raised outside any scope so far, for
/// LibraryMessagesSince. Thread: any.
uint64_t LibraryMessageMark();
/// The boxes raised outside any scope after `mark`, oldest first: at most the
/// last 16 (older ones are forgotten). When none of them concerns `channel`
/// (see LibrarySaid), waits up to `waitMs` for one: the snap thread raises
/// its box about a card that failed or went away right after it ended the
/// channel's waits. Thread: any.
std::vector<LibraryMessage> LibraryMessagesSince(uint64_t mark, int channel, bool everyChannel,
                                                 int waitMs);

/// While it lives, the library's boxes on this thread go to `element` alone;
/// their texts are kept for the element's own error.
class MessageScope {
 public:
  explicit MessageScope(GstElement* element);
  ~MessageScope();
  MessageScope(const MessageScope&) = delete;
  MessageScope& operator=(const MessageScope&) = delete;

  /// The boxes of this scope so far, in the order they were raised.
  const std::vector<LibraryMessage>& Messages() const { return noted_; }

 private:
  friend void NoteInScope(const VessaroMessage& message);
  GstElement* element_;     ///< borrowed
  MessageScope* previous_;  ///< the scope this one hides, borrowed
  std::vector<LibraryMessage> noted_;
};

/// What the library said in `messages` that explains why `channel` gives no
/// pictures: the boxes about that channel and those about none in
/// particular (with `everyChannel`, about any channel: generation 1's
/// stitched picture needs every camera), in order, each once, the lines of
/// each joined into one. Empty when none concerns it.
std::string LibrarySaid(const std::vector<LibraryMessage>& messages, int channel,
                        bool everyChannel);

}  // namespace vessaro::gst
