// SPDX-License-Identifier: LGPL-2.1-or-later
#include "MessageRouter.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "PluginGeneration.h"

GST_DEBUG_CATEGORY_EXTERN(vessaro_src_debug);
#define GST_CAT_DEFAULT vessaro_src_debug

namespace vessaro::gst {

void NoteInScope(const VessaroMessage& message);

namespace {

constexpr size_t kRecentKept = 16;

std::mutex gElementsMutex;                    // guards gElements
std::vector<GstElement*> gElements;           // started elements, each with a reference
thread_local MessageScope* tScope = nullptr;  // the innermost scope of this thread

std::mutex gRecentMutex;             // guards gRecent and gRaised
std::condition_variable gRecentRaised;  // a box was raised outside a scope
std::deque<LibraryMessage> gRecent;  // the last boxes raised outside a scope
uint64_t gRaised = 0;                // boxes raised outside a scope, ever

bool Concerns(const LibraryMessage& message, int channel, bool everyChannel) {
  return everyChannel || message.channel == channel || message.channel == -1;
}

LibraryMessage Copy(const VessaroMessage& message) {
  return {message.channel, message.caption ? message.caption : "",
          message.text ? message.text : ""};
}

void Post(GstElement* element, const char* caption, const char* text) {
  GST_ELEMENT_WARNING(element, RESOURCE, FAILED, ("%s", text), ("%s", caption));
}

// Called by the library on the thread that ran into the problem; never under
// a lock of ours.
void OnMessage(const VessaroMessage* message) {
  const char* caption = message->caption;
  const char* text = message->text;
  if (tScope) {
    NoteInScope(*message);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(gRecentMutex);
    gRecent.push_back(Copy(*message));
    if (gRecent.size() > kRecentKept) gRecent.pop_front();
    ++gRaised;
  }
  gRecentRaised.notify_all();
  std::vector<GstElement*> targets;
  {
    std::lock_guard<std::mutex> lock(gElementsMutex);
    for (GstElement* element : gElements) targets.push_back(GST_ELEMENT(gst_object_ref(element)));
  }
  if (targets.empty()) g_printerr("%s: %s\n", caption, text);
  for (GstElement* element : targets) {
    Post(element, caption, text);
    gst_object_unref(element);
  }
}

// "a\nb" as "a b.": one sentence after another in an error's one line.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
      continue;
    }
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Each box a sentence of its own when several follow one another.
  if (!line.empty() && line.back() != '.' && line.back() != '!' && line.back() != '?') line += '.';
  return line;
}

}  // namespace

void InstallMessageRouter() { ThisPlugin().info.setMessageReceiver(OnMessage); }

void RouteMessagesTo(GstElement* element) {
  std::lock_guard<std::mutex> lock(gElementsMutex);
  if (std::find(gElements.begin(), gElements.end(), element) == gElements.end())
    gElements.push_back(GST_ELEMENT(gst_object_ref(element)));
}

void StopRoutingTo(GstElement* element) {
  GstElement* removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(gElementsMutex);
    auto it = std::find(gElements.begin(), gElements.end(), element);
    if (it == gElements.end()) return;
    removed = *it;
    gElements.erase(it);
  }
  gst_object_unref(removed);
}

uint64_t LibraryMessageMark() {
  std::lock_guard<std::mutex> lock(gRecentMutex);
  return gRaised;
}

std::vector<LibraryMessage> LibraryMessagesSince(uint64_t mark, int channel, bool everyChannel,
                                                 int waitMs) {
  std::unique_lock<std::mutex> lock(gRecentMutex);
  auto since = [mark] {
    const uint64_t raised = gRaised > mark ? gRaised - mark : 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(raised, gRecent.size()));
    return std::vector<LibraryMessage>(gRecent.end() - static_cast<std::ptrdiff_t>(count),
                                       gRecent.end());
  };
  gRecentRaised.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
    const std::vector<LibraryMessage> raised = since();
    return std::any_of(raised.begin(), raised.end(), [&](const LibraryMessage& message) {
      return Concerns(message, channel, everyChannel);
    });
  });
  return since();
}

void NoteInScope(const VessaroMessage& message) {
  tScope->noted_.push_back(Copy(message));
  GST_ELEMENT_WARNING(tScope->element_, RESOURCE, FAILED, ("%s", message.text),
                      ("%s", message.caption));
}

MessageScope::MessageScope(GstElement* element) : element_(element), previous_(tScope) {
  tScope = this;
}
MessageScope::~MessageScope() { tScope = previous_; }

std::string LibrarySaid(const std::vector<LibraryMessage>& messages, int channel,
                        bool everyChannel) {
  std::vector<std::string> said;
  for (const LibraryMessage& message : messages) {
    if (!Concerns(message, channel, everyChannel)) continue;
    const std::string line = OneLine(message.text);
    if (!line.empty() && std::find(said.begin(), said.end(), line) == said.end())
      said.push_back(line);
  }
  std::string text;
  for (const std::string& line : said) text += (text.empty() ? "" : " ") + line;
  return text;
}

}  // namespace vessaro::gst
