// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardSdk.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <vessaro/CGVideo.h>

#include "MessageBox.h"

namespace vessaro {
namespace sdk {
namespace {

constexpr const char* kVariable = "VESSARO_CARD_SDK";
// The V4L2 implementation's file names: the run-time name first, then the
// development link for a tree that has only that.
constexpr const char* kV4l2Names[] = {"libcgv4l2.so.1", "libcgv4l2.so"};

// The simulator this layer is linked with: the C functions themselves.
constexpr CardSdkCalls kSimulatorCalls{
#define VESSARO_CARD_SDK_LINKED(name) &::name,
    VESSARO_CARD_SDK_CALLS(VESSARO_CARD_SDK_LINKED)
#undef VESSARO_CARD_SDK_LINKED
};

struct Selection {
  CardSdkCalls calls;
  CardSdkKind kind = CardSdkKind::kSimulator;
  std::string problem;  // for the message handler; empty when all went as asked
};

// The folder of the library (or program) that holds `address`, with a
// trailing slash; empty when the loader cannot tell.
std::string FolderOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
  const char* slash = std::strrchr(info.dli_fname, '/');
  return slash ? std::string(info.dli_fname, slash + 1) : std::string();
}

// Beside this channel layer's library or program, beside libcgsim (where the
// build and the package put it), then the loader's own search. The folders
// are named explicitly because a sanitizer's dlopen hook hides the caller's
// run path from the loader.
void* OpenV4l2(std::string& why) {
  const std::string folders[] = {FolderOf(reinterpret_cast<const void*>(&FolderOf)),
                                 FolderOf(reinterpret_cast<const void*>(&::CGGetCardTotal))};
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    for (const char* name : kV4l2Names) {
      if (void* handle = dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
  }
  for (const char* name : kV4l2Names) {
    if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return handle;
    const char* error = dlerror();
    if (why.empty() && error) why = error;
  }
  return nullptr;
}

template <class Pointer>
bool Bind(void* handle, const char* name, Pointer& pointer, std::string& why) {
  void* symbol = dlsym(handle, name);
  if (!symbol) {
    if (why.empty()) why = std::string("no ") + name + " in libcgv4l2";
    return false;
  }
  pointer = reinterpret_cast<Pointer>(symbol);
  return true;
}

// Fills `calls` from libcgv4l2; false (with the reason) when any call is missing.
bool LoadV4l2(CardSdkCalls& calls, std::string& why) {
  void* handle = OpenV4l2(why);
  if (!handle) return false;
  // Never closed: snap threads and pointers of the library live for the process.
  bool ok = true;
#define VESSARO_CARD_SDK_BIND(name) ok &= Bind(handle, #name, calls.name, why);
  VESSARO_CARD_SDK_CALLS(VESSARO_CARD_SDK_BIND)
#undef VESSARO_CARD_SDK_BIND
  return ok;
}

Selection Select(const char* value) {
  Selection selection;
  selection.calls = ResolveCardSdk(value, selection.kind, selection.problem);
  return selection;
}

const Selection& TheSelection() {
  static const Selection selection = Select(std::getenv(kVariable));
  // Reported once, after the selection is made: the handler is host code and
  // must not run inside the initialisation of a static.
  static std::atomic<bool> reported{false};
  if (!selection.problem.empty() && !reported.exchange(true))
    boundary::ShowMessageBox(boundary::kCaptionSettings, selection.problem);
  return selection;
}

}  // namespace

bool ParseCardSdkName(const char* value, CardSdkKind& kind) {
  if (!value || *value == '\0' || std::strcmp(value, "sim") == 0) {
    kind = CardSdkKind::kSimulator;
    return true;
  }
  if (std::strcmp(value, "v4l2") == 0) {
    kind = CardSdkKind::kV4l2;
    return true;
  }
  return false;
}

CardSdkCalls ResolveCardSdk(const char* value, CardSdkKind& kind, std::string& problem) {
  kind = CardSdkKind::kSimulator;
  problem.clear();
  CardSdkKind asked = CardSdkKind::kSimulator;
  if (!ParseCardSdkName(value, asked)) {
    problem = std::string(kVariable) + " is \"" + value +
              "\", which names no card SDK (sim or v4l2); the simulator is used.";
    return kSimulatorCalls;
  }
  if (asked == CardSdkKind::kSimulator) return kSimulatorCalls;
  CardSdkCalls loaded = kSimulatorCalls;
  std::string why;
  if (!LoadV4l2(loaded, why)) {
    problem = std::string(kVariable) +
              " is \"v4l2\", but the V4L2 card SDK (libcgv4l2) cannot be loaded: " + why +
              "; the simulator is used.";
    return kSimulatorCalls;
  }
  kind = CardSdkKind::kV4l2;
  return loaded;
}

const CardSdkCalls& Calls() { return TheSelection().calls; }

const char* SelectedCardSdk() { return TheSelection().kind == CardSdkKind::kV4l2 ? "v4l2" : "sim"; }

}  // namespace sdk

std::string SdkErrorText(int code) {
  const char* text = CGGetErrorString(code);
  return text != nullptr ? text : "";
}

std::string FileOpenErrorText() { return SdkErrorText(CG_ERR_FILE_OPEN); }

int WarnWhenNoCard() {
  int cardTotal = 0;
  CGGetCardTotal(&cardTotal);
  if (cardTotal < 1)
    boundary::ShowMessageBox(boundary::kCaptionErrorMessage, SdkErrorText(CG_ERR_NO_CARD));
  return cardTotal;
}

}  // namespace vessaro
