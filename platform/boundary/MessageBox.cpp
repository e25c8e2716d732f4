// SPDX-License-Identifier: LGPL-2.1-or-later
#include "MessageBox.h"

#include <vessaro/MessageHandler.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "Guarded.h"

namespace {
// The installed handler and receiver, at most one of them set; atomic because
// any thread may install one.
std::atomic<VessaroMessageHandler> gHandler{nullptr};
std::atomic<VessaroMessageReceiver> gReceiver{nullptr};
}  // namespace

extern "C" VESSARO_API void VessaroSetMessageHandler(VessaroMessageHandler handler) {
  gReceiver.store(nullptr);
  gHandler.store(handler);
}

extern "C" VESSARO_API void VessaroSetMessageReceiver(VessaroMessageReceiver receiver) {
  gHandler.store(nullptr);
  gReceiver.store(receiver);
}

namespace vessaro::boundary {

void ShowMessageBox(const char* caption, const char* text, MessageSubject subject) {
  if (caption == nullptr) caption = "";
  if (text == nullptr) text = "";
  if (VessaroMessageReceiver receiver = gReceiver.load()) {
    const VessaroMessage message{caption, text, subject.channel, subject.card};
    receiver(&message);
    return;
  }
  if (VessaroMessageHandler handler = gHandler.load()) {
    handler(caption, text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

}  // namespace vessaro::boundary

namespace vessaro::boundary {

void ReportFailure(const char* call, const char* what) noexcept {
  try {
    ShowMessageBox(kCaptionError, std::string(call) + " could not finish: " + what);
  } catch (...) {
    ShowMessageBox(kCaptionError, call);  // no memory for the longer text
  }
}

}  // namespace vessaro::boundary
