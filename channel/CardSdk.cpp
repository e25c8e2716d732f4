// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardSdk.h"

#include <atomic>
#include <cstdlib>

#include <vessaro/CGVideo.h>

#include "MessageBox.h"

namespace vessaro {
namespace sdk {
namespace {

struct Selection {
  CardSdkCalls calls;
  CardSdkKind kind = CardSdkKind::kSimulator;
  std::string problem;  // for the message handler; empty when all went as asked
};

Selection Select(const char* value) {
  Selection selection;
  selection.calls = ResolveCardSdk(value, selection.kind, selection.problem);
  return selection;
}

const Selection& TheSelection() {
  static const Selection selection = Select(std::getenv(kCardSdkVariable));
  // Reported once, after the selection is made: the handler is host code and
  // must not run inside the initialisation of a static.
  static std::atomic<bool> reported{false};
  if (!selection.problem.empty() && !reported.exchange(true))
    boundary::ShowMessageBox(boundary::kCaptionSettings, selection.problem);
  return selection;
}

}  // namespace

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
