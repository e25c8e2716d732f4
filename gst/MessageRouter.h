// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's message boxes as bus messages: the plugin installs one
// message receiver in its generation library, which posts each box as an
// element warning of the element it concerns.
//
// A box raised while an element calls into the library (joining the capture,
// taking a picture) goes to that element; a box raised elsewhere (a card that
// fails on the snap thread) goes to every element of the plugin that is
// started.
#pragma once

#include <string>
#include <vector>

#include <gst/gst.h>

#include <vessaro/MessageHandler.h>

namespace vessaro::gst {

/// Installs the router as the message receiver of the plugin's generation
/// library; once per process, at the plugin's load. Thread: any.
void InstallMessageRouter();

/// Adds `element` to the started elements (reference taken) or removes it.
/// Thread: any.
void RouteMessagesTo(GstElement* element);
void StopRoutingTo(GstElement* element);

/// While it lives, the library's boxes on this thread go to `element` alone;
/// their texts are kept for the element's own error.
class MessageScope {
 public:
  explicit MessageScope(GstElement* element);
  ~MessageScope();
  MessageScope(const MessageScope&) = delete;
  MessageScope& operator=(const MessageScope&) = delete;

  /// The text of the first box of this scope about channel `channel` (from
  /// 0, as the library hands it beside the text): the cause, which later
  /// boxes about the channel follow from. Empty when none was about it.
  std::string TextAbout(int channel) const;

 private:
  friend void NoteInScope(const VessaroMessage& message);
  struct Noted {
    int channel;  ///< from 0; -1: about no one channel
    std::string text;
  };
  GstElement* element_;     ///< borrowed
  MessageScope* previous_;  ///< the scope this one hides, borrowed
  std::vector<Noted> noted_;
};

}  // namespace vessaro::gst
