#include "MessageBox.h"

#include <vessaro/MessageHandler.h>

#include <atomic>
#include <cstdio>

namespace {
// The installed handler; atomic because any thread may install one.
std::atomic<VessaroMessageHandler> gHandler{nullptr};
}  // namespace

extern "C" VESSARO_API void VessaroSetMessageHandler(VessaroMessageHandler handler) {
  gHandler.store(handler);
}

namespace vessaro::win32 {

void ShowMessageBox(const char* caption, const char* text) {
  if (caption == nullptr) caption = "";
  if (text == nullptr) text = "";
  if (VessaroMessageHandler handler = gHandler.load()) {
    handler(caption, text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

}  // namespace vessaro::win32
