// SPDX-License-Identifier: LGPL-2.1-or-later
// The C entry points of <vessaro/CGSim.h>, the simulator's control interface.
#include <vessaro/CGSim.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "ApiSupport.h"
#include "FrameSource.h"
#include "Simulator.h"

using namespace vessaro::cgsim;

namespace {

template <class Body>
void Quietly(const char* name, Body&& body) noexcept {
  Guard(name, [&] {
    body();
    return 0;
  });
}

}  // namespace

extern "C" {

CG_API void CGSimReset(int cardTotal) {
  Quietly("CGSimReset", [&] {
    // Reset stops and joins snap threads, and a thread cannot join itself. A call made from any
    // card's snap thread is therefore refused with a message.
    if (Card::OnSnapThread()) {
      std::fprintf(stderr, "cgsim: CGSimReset from inside a snap callback is ignored\n");
      return;
    }
    Simulator::Instance().Reset(cardTotal);
  });
}

CG_API void CGSimSetFrameRate(double framesPerSecond) {
  Quietly("CGSimSetFrameRate", [&] { Simulator::Instance().SetFrameRate(framesPerSecond); });
}

CG_API double CGSimGetFrameRate(void) { return Simulator::Instance().frameRate(); }

CG_API int CGSimDeliverFrames(int cardNumber, int count) {
  return Guard("CGSimDeliverFrames", [&] {
    Card* card = Simulator::Instance().CardByNumber(cardNumber);
    // An unknown card delivers 0 frames, the same answer as a card that is not snapping.
    return card ? card->DeliverFrames(count) : 0;
  });
}

CG_API void CGSimSetFrame(int cardNumber, const void* bytes, size_t length) {
  Quietly("CGSimSetFrame", [&] {
    Card* card = Simulator::Instance().CardByNumber(cardNumber);
    if (!card) return;
    // A null buffer puts the card back on the test pattern, whatever `length` is.
    if (!bytes) {
      card->SetSource(nullptr);
      return;
    }
    auto source = std::make_shared<FrameSource>();
    source->kind = FrameSource::Kind::kBytes;
    const auto* begin = static_cast<const uint8_t*>(bytes);
    // The bytes are copied, so the caller may free its buffer once the call returns. `length` is
    // not checked against any frame size here.
    source->bytes.assign(begin, begin + length);
    card->SetSource(std::move(source));
  });
}

CG_API int CGSimSetSourceImage(int cardNumber, const char* path) {
  return Guard("CGSimSetSourceImage",
               [&] { return Simulator::Instance().SetSourceImage(cardNumber, path); });
}

CG_API size_t CGSimSourceImageProblem(const char* path, char* text, size_t size) {
  try {
    // A null or empty path has no problem to report, so the result is an empty text and 0.
    const std::string problem =
        path != nullptr && *path != '\0' ? FindPictures(path).problem : std::string();
    if (size > 0 && text != nullptr) {
      // At most size - 1 characters are copied, then a terminator. The full length is returned so
      // the caller can spot a cut: a 40-character problem with size 16 copies 15 and returns 40.
      const size_t copied = std::min(problem.size(), size - 1);
      problem.copy(text, copied);
      text[copied] = '\0';
    }
    return problem.size();
  } catch (...) {
    // On any exception the buffer is emptied (when it exists) and 0 is returned.
    if (size > 0 && text != nullptr) *text = '\0';
    return 0;
  }
}

CG_API void CGSimSetStaticMemorySize(size_t bytes) {
  Quietly("CGSimSetStaticMemorySize", [&] {
    if (!Simulator::Instance().memory().Resize(bytes))
      std::fprintf(stderr,
                   "cgsim: CGSimSetStaticMemorySize(%zu) ignored: a card snaps, a range is "
                   "locked, or the memory cannot be had\n",
                   bytes);
  });
}

CG_API size_t CGSimGetStaticMemorySize(void) { return Simulator::Instance().memory().size(); }

CG_API void CGSimFailCall(const char* callName, int code, int times) {
  Quietly("CGSimFailCall", [&] {
    const std::optional<SdkCall> call = callName ? FindSdkCall(callName) : std::nullopt;
    // CGGetErrorString is excluded because it returns a text, not a status, and never consults
    // plans.
    if (!call || *call == SdkCall::kGetErrorString) {
      std::fprintf(
          stderr,
          "cgsim: CGSimFailCall: \"%s\" is no SDK call that returns a status; nothing planned\n",
          callName ? callName : "(null)");
      return;
    }
    Simulator::Instance().plans().Plan(*call, code, times);
  });
}

CG_API const char* CGSimTrace(void) {
  try {
    return Simulator::Instance().trace().Text();
  } catch (...) {
    return "";
  }
}

CG_API void CGSimClearTrace(void) {
  Quietly("CGSimClearTrace", [] { Simulator::Instance().trace().Clear(); });
}

CG_API void CGSimSetTraceEnabled(int enabled) {
  // Called directly, without Guard.
  Simulator::Instance().trace().SetEnabled(enabled != 0);
}

CG_API void CGSimSetSignal(int cardNumber, int present) {
  Quietly("CGSimSetSignal", [&] {
    if (Card* card = Simulator::Instance().CardByNumber(cardNumber)) card->SetSignal(present != 0);
  });
}

CG_API void CGSimRemoveCard(int cardNumber) {
  Quietly("CGSimRemoveCard", [&] {
    if (Card* card = Simulator::Instance().CardByNumber(cardNumber)) card->Remove();
  });
}

CG_API long long CGSimFramesCaptured(int cardNumber) {
  Card* card = Simulator::Instance().CardByNumber(cardNumber);
  return card ? card->framesCaptured() : 0;
}

}  // extern "C"
