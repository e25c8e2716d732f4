// SPDX-License-Identifier: LGPL-2.1-or-later
// The C entry points of <vessaro/CGVideo.h> and <vessaro/CGCardInfo.h>.
#include <vessaro/CGCardInfo.h>
#include <vessaro/CGVideo.h>

#include <cstdio>
#include <cstring>

#include "ApiSupport.h"
#include "StatusText.h"

using namespace vessaro::cgsim;

namespace {

constexpr int kOk = CG_OK;
constexpr int kInvalidArgument = CG_ERR_INVALID_ARGUMENT;
constexpr int kInvalidHandle = CG_ERR_INVALID_HANDLE;

// The common shape of the programming calls: trace and planned failure, then
// `change(program, snapping)` under the card's lock once the handle checks out.
template <class Change, class... Args>
int ProgramCard(SdkCall call, HCG handle, Change&& change, Args... args) {
  // The planned failure is consulted before the handle is looked up, so a planned status comes
  // back even for a handle no card knows, and the card is not touched. Card::Program then checks
  // the handle again under the card's lock, so a handle closed between the lookup and the lock
  // still answers CG_ERR_INVALID_HANDLE, or CG_ERR_DEVICE_GONE on a removed card.
  return Guard(SdkCallName(call).data(), [&] {
    if (auto planned = Enter(call, CardArg{handle}, args...)) return *planned;
    Card* card = Simulator::Instance().CardByHandle(handle);
    if (!card) return kInvalidHandle;
    return card->Program(handle, change);
  });
}

// Stores one int field, picked by the member pointer, with no range check and whether or not the
// card snaps (the lambda ignores the flag). The value also goes to Enter as the call's argument.
// For example, CGSetScanMode(h, 2) sets program.scanMode to 2.
int StoreValue(SdkCall call, HCG handle, int value, int CardProgram::*field) {
  return ProgramCard(
      call, handle,
      [&](CardProgram& program, bool) {
        program.*field = value;
        return kOk;
      },
      value);
}

// Windows and the format fix the frame size: they cannot change while the
// card snaps into slots sized for the old values.
int SetWindow(SdkCall call, HCG handle, int x, int y, int width, int height, bool input) {
  return ProgramCard(
      call, handle,
      [&](CardProgram& program, bool snapping) {
        // `input` picks the window: true for the input window, false for the output one. The
        // snapping flag is passed along so that the shared rule can refuse a change that would
        // resize the frame.
        return vessaro::cgframe::SetWindow(program, snapping, input, {x, y, width, height});
      },
      x, y, width, height);
}

}  // namespace

extern "C" {

CG_API int CGGetCardTotal(int* total) {
  return Guard("CGGetCardTotal", [&] {
    if (auto planned = Enter(SdkCall::kGetCardTotal)) return *planned;
    // A planned status wins over the null check, so a planned call answers its code even with a
    // null `total`.
    if (!total) return kInvalidArgument;
    *total = Simulator::Instance().cardTotal();
    return kOk;
  });
}

CG_API const char* CGGetErrorString(int code) {
  try {
    // The call is traced, but its result is dropped. Any exception, whether from tracing or from
    // the lookup, gives the fixed text below instead.
    Enter(SdkCall::kGetErrorString, code);  // no status to fail with: plans are not consulted
    return vessaro::cgframe::StatusText(code);
  } catch (...) {
    return "Unknown capture card status code.";
  }
}

// The questions about a card are neither traced nor open to failure
// plans: they change nothing, and hosts ask them at any time from any thread.
CG_API int CGGetCardName(int cardNumber, char* name, int size) {
  return Guard("CGGetCardName", [&] {
    // size must be at least 1 because the first byte is written before anything else.
    if (!name || size < 1) return kInvalidArgument;
    // Cleared first, so an unknown card leaves the caller's buffer as an empty string next to
    // CG_ERR_NO_CARD.
    name[0] = '\0';
    if (!Simulator::Instance().CardByNumber(cardNumber)) return static_cast<int>(CG_ERR_NO_CARD);
    // snprintf cuts the name to size - 1 characters and still answers kOk. For example, size 8
    // gives "simulat".
    std::snprintf(name, static_cast<size_t>(size), "simulated card %d", cardNumber);
    return kOk;
  });
}

// Simulated cards belong to this process alone: nobody else can hold them.
CG_API int CGGetCardHolders(int cardNumber, char* text, int size) {
  return Guard("CGGetCardHolders", [&] {
    if (!text || size < 1) return kInvalidArgument;
    // The buffer is always emptied for a known card: holders are never listed, only the card's
    // existence is checked.
    text[0] = '\0';
    if (!Simulator::Instance().CardByNumber(cardNumber)) return static_cast<int>(CG_ERR_NO_CARD);
    return kOk;
  });
}

CG_API int CGGetCardInfo(int cardNumber, tagCG_CARD_INFO* info, int size) {
  return Guard("CGGetCardInfo", [&] {
    // A record smaller than the whole struct is refused, because the whole struct is written.
    if (!info || size < static_cast<int>(sizeof(tagCG_CARD_INFO))) return kInvalidArgument;
    // Zeroed and pre-filled, so even an unknown card's record carries its number and -1 for the
    // current input and signal.
    std::memset(info, 0, sizeof *info);
    info->cardNumber = cardNumber;
    info->currentInput = info->signal = -1;
    Card* card = Simulator::Instance().CardByNumber(cardNumber);
    return card ? card->Describe(*info) : static_cast<int>(CG_ERR_NO_CARD);
  });
}

CG_API int CGGetSignalStatus(HCG handle, int* present) {
  return Guard("CGGetSignalStatus", [&] {
    Card* card = Simulator::Instance().CardByHandle(handle);
    // An unknown handle is refused here; a known one is checked again by the card itself.
    return card ? card->SignalStatus(handle, present) : kInvalidHandle;
  });
}

CG_API int BeginCGCard(int cardNumber, HCG* handle) {
  return Guard("BeginCGCard", [&] {
    if (auto planned = Enter(SdkCall::kBeginCGCard, cardNumber)) return *planned;
    // The planned status again comes before the null check.
    if (!handle) return kInvalidArgument;
    Card* card = Simulator::Instance().CardByNumber(cardNumber);
    if (!card) return static_cast<int>(CG_ERR_NO_CARD);
    // The card hands out the new handle. A removed card cannot be opened until CGSimReset.
    return card->Open(handle);
  });
}

CG_API int EndCGCard(HCG handle) {
  return Guard("EndCGCard", [&] {
    if (auto planned = Enter(SdkCall::kEndCGCard, CardArg{handle})) return *planned;
    Card* card = Simulator::Instance().CardByHandle(handle);
    return card ? card->Close(handle) : kInvalidHandle;  // succeeds on a removed card too
  });
}

CG_API int CGSetVideoStandard(HCG handle, int standard) {
  return StoreValue(SdkCall::kSetVideoStandard, handle, standard, &CardProgram::videoStandard);
}

CG_API int CGSetScanMode(HCG handle, int mode) {
  return StoreValue(SdkCall::kSetScanMode, handle, mode, &CardProgram::scanMode);
}

CG_API int CGSetPLLFrequency(HCG handle, int frequency) {
  return StoreValue(SdkCall::kSetPLLFrequency, handle, frequency, &CardProgram::pllFrequency);
}

CG_API int CGSelectCryOSC(HCG handle, int crystal) {
  return StoreValue(SdkCall::kSelectCryOSC, handle, crystal, &CardProgram::crystal);
}

CG_API int CGSetVideoFormat(HCG handle, int format) {
  return ProgramCard(
      SdkCall::kSetVideoFormat, handle,
      [&](CardProgram& program, bool snapping) {
        // The shared rule gets the snapping flag, because the format fixes the frame size while
        // slots are in use.
        return vessaro::cgframe::SetVideoFormat(program, snapping, format);
      },
      format);
}

CG_API int CGSetVideoSource(HCG handle, int source, int index) {
  return ProgramCard(
      SdkCall::kSetVideoSource, handle,
      [&](CardProgram& program, bool) {
        // Source and index are stored as given. CGGetCardInfo later matches them against the
        // simulated inputs to report the current one, or -1 when they name none.
        program.videoSource = source;
        program.sourceIndex = index;
        return kOk;
      },
      source, index);
}

CG_API int CGAdjustVideo(HCG handle, int item, int value) {
  return ProgramCard(
      SdkCall::kAdjustVideo, handle,
      [&](CardProgram& program, bool) { return program.adjust.Set(item, value); }, item, value);
}

CG_API int CGSetInputWindow(HCG handle, int x, int y, int width, int height) {
  return SetWindow(SdkCall::kSetInputWindow, handle, x, y, width, height, true);
}

CG_API int CGSetOutputWindow(HCG handle, int x, int y, int width, int height) {
  return SetWindow(SdkCall::kSetOutputWindow, handle, x, y, width, height, false);
}

CG_API int CGStaticMemLock(int offset, int length, HCGMEM* memory, void** address) {
  return Guard("CGStaticMemLock", [&] {
    if (auto planned = Enter(SdkCall::kStaticMemLock, offset, length)) return *planned;
    // No card or handle is involved: the simulator's shared static memory answers the lock
    // directly.
    return Simulator::Instance().memory().Lock(offset, length, memory, address);
  });
}

CG_API int CGStaticMemUnlock(HCGMEM memory) {
  return Guard("CGStaticMemUnlock", [&] {
    if (auto planned = Enter(SdkCall::kStaticMemUnlock)) return *planned;
    return Simulator::Instance().memory().Unlock(memory);
  });
}

}  // extern "C"
