// SPDX-License-Identifier: LGPL-2.1-or-later
#include "MessageRouter.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "PluginGeneration.h"

GST_DEBUG_CATEGORY_EXTERN(vessaro_src_debug);
#define GST_CAT_DEFAULT vessaro_src_debug

namespace vessaro::gst {

// Declared outside the anonymous namespace because MessageScope names it as a friend in
// vessaro::gst.
void NoteInScope(const VessaroMessage& message);

namespace {

std::mutex gElementsMutex;                    // guards gElements
std::vector<GstElement*> gElements;           // started elements, each with a reference
thread_local MessageScope* tScope = nullptr;  // the innermost scope of this thread

void Post(GstElement* element, const char* caption, const char* text) {
  GST_ELEMENT_WARNING(element, RESOURCE, FAILED, ("%s", text), ("%s", caption));
}

// Called by the library on the thread that ran into the problem; never under
// a lock of ours.
void OnMessage(const VessaroMessage* message) {
  const char* caption = message->caption;
  const char* text = message->text;
  // Inside a scope, the box goes only to the scope's element and is recorded for TextAbout.
  // Started elements hear nothing of it.
  if (tScope) {
    NoteInScope(*message);
    return;
  }
  // References are copied under the lock and posted after the lock is released. Posting never
  // holds gElementsMutex, and an element removed meanwhile stays alive until its unref here.
  std::vector<GstElement*> targets;
  {
    std::lock_guard<std::mutex> lock(gElementsMutex);
    for (GstElement* element : gElements) targets.push_back(GST_ELEMENT(gst_object_ref(element)));
  }
  // With no started element, the box still reaches the user on stderr.
  if (targets.empty()) g_printerr("%s: %s\n", caption, text);
  for (GstElement* element : targets) {
    Post(element, caption, text);
    gst_object_unref(element);
  }
}

}  // namespace

void InstallMessageRouter() { ThisPlugin().info.setMessageReceiver(OnMessage); }

void RouteMessagesTo(GstElement* element) {
  std::lock_guard<std::mutex> lock(gElementsMutex);
  // Duplicates are ignored, so an element holds at most one reference and a single StopRoutingTo
  // removes it.
  if (std::find(gElements.begin(), gElements.end(), element) == gElements.end())
    gElements.push_back(GST_ELEMENT(gst_object_ref(element)));
}

void StopRoutingTo(GstElement* element) {
  GstElement* removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(gElementsMutex);
    auto it = std::find(gElements.begin(), gElements.end(), element);
    // Removing an element that was never added does nothing.
    if (it == gElements.end()) return;
    removed = *it;
    gElements.erase(it);
  }
  // The reference is dropped after the lock is released.
  gst_object_unref(removed);
}

void NoteInScope(const VessaroMessage& message) {
  tScope->noted_.push_back({message.channel, message.text});
  GST_ELEMENT_WARNING(tScope->element_, RESOURCE, FAILED, ("%s", message.text), (nullptr));
}

// Scopes nest per thread: each one hides the previous scope, and the destructor restores it.
// Scopes must therefore end in the reverse order of their creation.
MessageScope::MessageScope(GstElement* element) : element_(element), previous_(tScope) {
  tScope = this;
}
MessageScope::~MessageScope() { tScope = previous_; }

// Returns the first match, which is the earliest box about that channel.
std::string MessageScope::TextAbout(int channel) const {
  for (const Noted& noted : noted_)
    if (noted.channel == channel) return noted.text;
  return {};
}

}  // namespace vessaro::gst
