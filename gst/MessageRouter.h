// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's message boxes as bus messages: the plugin installs one
// message handler in its generation library, which posts each box as an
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

namespace vessaro::gst {

/// Installs the handler in the plugin's generation library; once per
/// process, at the plugin's load. Thread: any.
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

  /// The text of the last box of this scope about channel `channel` (from
  /// 0; the library counts from 1 in its texts), else of the first box,
  /// else empty.
  std::string TextAbout(int channel) const;

 private:
  friend void NoteInScope(const char* text);
  GstElement* element_;     ///< borrowed
  MessageScope* previous_;  ///< the scope this one hides, borrowed
  std::vector<std::string> texts_;
};

}  // namespace vessaro::gst
