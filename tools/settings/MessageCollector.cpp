// SPDX-License-Identifier: LGPL-2.1-or-later
#include "MessageCollector.h"

#include <utility>

#include <vessaro/MessageHandler.h>

namespace vessaro::tools {
namespace {

// The collector installed; main thread only (see the class).
MessageCollector* gCollector = nullptr;

}  // namespace

// gCollector is set before the handler is installed, so handle already has a collector to fill
// once the libraries can call it.
MessageCollector::MessageCollector() {
  gCollector = this;
  VessaroSetMessageHandler(&MessageCollector::handle);
}

// The handler is removed first and gCollector cleared after it; handle's null check drops any call
// that still arrives.
MessageCollector::~MessageCollector() {
  VessaroSetMessageHandler(nullptr);
  gCollector = nullptr;
}

// std::exchange hands back the boxes and leaves messages_ empty, so the next take returns only
// later boxes.
std::vector<CollectedMessage> MessageCollector::take() { return std::exchange(messages_, {}); }

void MessageCollector::handle(const char* caption, const char* text) {
  if (gCollector == nullptr) return;
  // A null caption or text is stored as an empty string, since a std::string cannot be built from
  // a null pointer.
  gCollector->messages_.push_back({caption ? caption : "", text ? text : ""});
}

}  // namespace vessaro::tools
