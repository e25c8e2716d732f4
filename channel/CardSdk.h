// SPDX-License-Identifier: LGPL-2.1-or-later
// The card SDK as the channel layer calls it: the choice between the SDK
// implementations, the card count and the SDK's error texts. Only the channel
// layer talks to the SDK, and the settings tool's card listing and the
// GStreamer plugins' device providers, which ask the same table the libraries
// would (CGGetCardTotal, CGGetCardInfo: no card is opened).
//
// Choosing the SDK. The same library binaries drive either implementation of
// <vessaro/CGVideo.h> and <vessaro/CGVidEx.h>; both export the same C names.
// The environment variable VESSARO_CARD_SDK chooses, read once, at the first
// SDK call of the process (the first capture object's construction asks for
// the card count):
//   sim   (or unset or empty) the simulator this library is linked with
//         (libcgsim). A host that links Vessaro::cgsim for its control calls
//         (CGSimReset, CGSimSetFrameRate, ...) reaches the same simulator.
//   v4l2  the Video4Linux2 implementation libcgv4l2, loaded with dlopen
//         (RTLD_NOW | RTLD_LOCAL) from the folder of the library or program
//         that holds this channel layer, else from libcgsim's folder (where
//         the build and the package put it), else through the loader's
//         search (LD_LIBRARY_PATH, the system's folders). Its symbols are
//         looked up on that handle alone, so they never mix with libcgsim's
//         same-named ones, and it is never unloaded.
// Any other value, or a libcgv4l2 that cannot be loaded, is reported once
// through the message handler ("Settings warning", with the value or the
// loader's reason) and the simulator is used. The choice holds for the life
// of the process; SelectedCardSdk() tells which one is in force.
//
// How and what it costs. Inside namespace vessaro every SDK call is an object
// of the same name as the C function (BeginCGCard, CGDataTransform, ...), so
// the channel layer's unqualified calls reach it instead of the C function
// (a name that is an object also keeps argument-dependent lookup from finding
// the C one). Each call goes through one table of function pointers made at
// the first call: after that, a call costs one check of an initialised static
// and one indirect call, a few nanoseconds against the microseconds to
// milliseconds the SDK spends on any call. Thread: any; the first call may
// come from any thread, the others wait for it.
#pragma once

#include <string>
#include <utility>

#include <vessaro/CGCardInfo.h>
#include <vessaro/CGVidEx.h>

namespace vessaro {
namespace sdk {

/// Every SDK call the channel layer makes, by its C name: the one list that
/// the table, its two fillings and the objects below are made from. A new
/// call of the SDK's headers is one more line here.
#define VESSARO_CARD_SDK_CALLS(X) \
  X(CGGetCardTotal)               \
  X(CGGetErrorString)             \
  X(CGGetCardName)                \
  X(CGGetCardHolders)             \
  X(CGGetCardInfo)                \
  X(BeginCGCard)                  \
  X(EndCGCard)                    \
  X(CGSetVideoStandard)           \
  X(CGSetVideoFormat)             \
  X(CGSetScanMode)                \
  X(CGSetPLLFrequency)            \
  X(CGSelectCryOSC)               \
  X(CGSetVideoSource)             \
  X(CGAdjustVideo)                \
  X(CGGetSignalStatus)            \
  X(CGSetInputWindow)             \
  X(CGSetOutputWindow)            \
  X(CGStaticMemLock)              \
  X(CGStaticMemUnlock)            \
  X(CGOpenSnapEx)                 \
  X(CGStartSnapEx)                \
  X(CGCloseSnapEx)                \
  X(CGDataTransform)

/// The SDK calls, one pointer per C function of the same name and type.
struct CardSdkCalls {
#define VESSARO_CARD_SDK_MEMBER(name) decltype(&::name) name;
  VESSARO_CARD_SDK_CALLS(VESSARO_CARD_SDK_MEMBER)
#undef VESSARO_CARD_SDK_MEMBER
};

/// Which implementation answers.
enum class CardSdkKind { kSimulator, kV4l2 };

/// The environment variable that chooses the SDK.
inline constexpr const char* kCardSdkVariable = "VESSARO_CARD_SDK";

/// What a value of VESSARO_CARD_SDK asks for: the kind, or nothing for a
/// value that names none. Null and "" mean the simulator. Thread: any.
bool ParseCardSdkName(const char* value, CardSdkKind& kind);

/// The table for a value of VESSARO_CARD_SDK, loading libcgv4l2 for "v4l2":
/// `kind` tells which implementation the table calls, `problem` is empty or
/// the text the message handler gets (the simulator's table is returned
/// then). Used once by Calls(), by the settings tool and the GStreamer
/// plugins; tests call it directly. Thread: any.
CardSdkCalls ResolveCardSdk(const char* value, CardSdkKind& kind, std::string& problem);

/// The table in force; made at the first call (see the top of this file).
const CardSdkCalls& Calls();

/// The implementation in force ("sim" or "v4l2"); makes the table if needed.
const char* SelectedCardSdk();

/// One SDK call through the table: `Member` names its pointer.
template <auto Member>
struct Call {
  template <class... Args>
  auto operator()(Args&&... args) const {
    return (Calls().*Member)(std::forward<Args>(args)...);
  }
};

}  // namespace sdk

// The SDK calls by their C names, for the channel layer's unqualified calls.
#define VESSARO_CARD_SDK_OBJECT(name) inline constexpr sdk::Call<&sdk::CardSdkCalls::name> name{};
VESSARO_CARD_SDK_CALLS(VESSARO_CARD_SDK_OBJECT)
#undef VESSARO_CARD_SDK_OBJECT

/// The SDK's text for a failure code; empty when it gives none.
std::string SdkErrorText(int code);

/// The SDK's text for a file that cannot be opened (a missing settings file).
std::string FileOpenErrorText();

/// Asks the SDK how many cards there are (the count preset to 0) and, when
/// there is none, shows the "Error message" box with the SDK's no-card text.
/// Returns the count. Host's thread.
int WarnWhenNoCard();

}  // namespace vessaro
