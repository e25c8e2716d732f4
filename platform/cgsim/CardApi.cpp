// The C entry points of <vessaro/CGVideo.h>.
#include <vessaro/CGVideo.h>

#include <cstdio>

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
  return Guard(SdkCallName(call).data(), [&] {
    if (auto planned = Enter(call, CardArg{handle}, args...)) return *planned;
    Card* card = Simulator::Instance().CardByHandle(handle);
    if (!card) return kInvalidHandle;
    return card->Program(handle, change);
  });
}

int StoreValue(SdkCall call, HCG handle, int value, int CardProgram::*field) {
  return ProgramCard(
      call, handle,
      [&](CardProgram& program, bool) {
        program.*field = value;
        return kOk;
      },
      value);
}

bool ValidInputWindow(int x, int y, int width, int height) {
  return x >= 0 && y >= 0 && width >= 1 && height >= 1 && x <= kInputWidth - width &&
         y <= kInputHeight - height;
}

bool ValidOutputWindow(int x, int y, int width, int height) {
  return x >= 0 && y >= 0 && width >= 1 && height >= 1 && width <= kMaxWindowSide &&
         height <= kMaxWindowSide;
}

// Windows and the format fix the frame size: they cannot change while the
// card snaps into slots sized for the old values.
int SetWindow(SdkCall call, HCG handle, int x, int y, int width, int height, bool input) {
  return ProgramCard(
      call, handle,
      [&](CardProgram& program, bool snapping) {
        const bool valid =
            input ? ValidInputWindow(x, y, width, height) : ValidOutputWindow(x, y, width, height);
        if (!valid) return kInvalidArgument;
        Window& window = input ? program.input : program.output;
        const Window wanted{x, y, width, height};
        if (snapping && window != wanted) return static_cast<int>(CG_ERR_SNAP_RUNNING);
        window = wanted;
        return kOk;
      },
      x, y, width, height);
}

}  // namespace

extern "C" {

CGSIM_API int CGGetCardTotal(int* total) {
  return Guard("CGGetCardTotal", [&] {
    if (auto planned = Enter(SdkCall::kGetCardTotal)) return *planned;
    if (!total) return kInvalidArgument;
    *total = Simulator::Instance().cardTotal();
    return kOk;
  });
}

CGSIM_API const char* CGGetErrorString(int code) {
  try {
    Enter(SdkCall::kGetErrorString, code);  // no status to fail with: plans are not consulted
    return vessaro::cgframe::StatusText(code);
  } catch (...) {
    return "Unknown capture card status code.";
  }
}

// The two questions about a card are neither traced nor open to failure
// plans: they change nothing, and hosts ask them at any time from any thread.
CGSIM_API int CGGetCardName(int cardNumber, char* name, int size) {
  return Guard("CGGetCardName", [&] {
    if (!name || size < 1) return kInvalidArgument;
    name[0] = '\0';
    if (!Simulator::Instance().CardByNumber(cardNumber)) return static_cast<int>(CG_ERR_NO_CARD);
    std::snprintf(name, static_cast<size_t>(size), "simulated card %d", cardNumber);
    return kOk;
  });
}

CGSIM_API int CGGetSignalStatus(HCG handle, int* present) {
  return Guard("CGGetSignalStatus", [&] {
    Card* card = Simulator::Instance().CardByHandle(handle);
    return card ? card->SignalStatus(handle, present) : kInvalidHandle;
  });
}

CGSIM_API int BeginCGCard(int cardNumber, HCG* handle) {
  return Guard("BeginCGCard", [&] {
    if (auto planned = Enter(SdkCall::kBeginCGCard, cardNumber)) return *planned;
    if (!handle) return kInvalidArgument;
    Card* card = Simulator::Instance().CardByNumber(cardNumber);
    if (!card) return static_cast<int>(CG_ERR_NO_CARD);
    return card->Open(handle);
  });
}

CGSIM_API int EndCGCard(HCG handle) {
  return Guard("EndCGCard", [&] {
    if (auto planned = Enter(SdkCall::kEndCGCard, CardArg{handle})) return *planned;
    Card* card = Simulator::Instance().CardByHandle(handle);
    return card ? card->Close(handle) : kInvalidHandle;  // succeeds on a removed card too
  });
}

CGSIM_API int CGSetVideoStandard(HCG handle, int standard) {
  return StoreValue(SdkCall::kSetVideoStandard, handle, standard, &CardProgram::videoStandard);
}

CGSIM_API int CGSetScanMode(HCG handle, int mode) {
  return StoreValue(SdkCall::kSetScanMode, handle, mode, &CardProgram::scanMode);
}

CGSIM_API int CGSetPLLFrequency(HCG handle, int frequency) {
  return StoreValue(SdkCall::kSetPLLFrequency, handle, frequency, &CardProgram::pllFrequency);
}

CGSIM_API int CGSelectCryOSC(HCG handle, int crystal) {
  return StoreValue(SdkCall::kSelectCryOSC, handle, crystal, &CardProgram::crystal);
}

CGSIM_API int CGSetVideoFormat(HCG handle, int format) {
  return ProgramCard(
      SdkCall::kSetVideoFormat, handle,
      [&](CardProgram& program, bool snapping) {
        if (!IsKnownFormat(format)) return static_cast<int>(CG_ERR_FORMAT);
        if (snapping && program.videoFormat != format) return static_cast<int>(CG_ERR_SNAP_RUNNING);
        program.videoFormat = format;
        return kOk;
      },
      format);
}

CGSIM_API int CGSetVideoSource(HCG handle, int source, int index) {
  return ProgramCard(
      SdkCall::kSetVideoSource, handle,
      [&](CardProgram& program, bool) {
        program.videoSource = source;
        program.sourceIndex = index;
        return kOk;
      },
      source, index);
}

CGSIM_API int CGAdjustVideo(HCG handle, int item, int value) {
  return ProgramCard(
      SdkCall::kAdjustVideo, handle,
      [&](CardProgram& program, bool) {
        if (value < 0 || value > 255) return kInvalidArgument;
        const auto byte = static_cast<uint8_t>(value);
        switch (item) {
          case CG_ADJUST_BRIGHTNESS:
            program.adjust.brightness = byte;
            break;
          case CG_ADJUST_CONTRAST:
            program.adjust.contrast = byte;
            break;
          case CG_ADJUST_HUE:
            program.adjust.hue = byte;
            break;
          case CG_ADJUST_SATURATION:
            program.adjust.saturation = byte;
            break;
          default:
            return kInvalidArgument;
        }
        return kOk;
      },
      item, value);
}

CGSIM_API int CGSetInputWindow(HCG handle, int x, int y, int width, int height) {
  return SetWindow(SdkCall::kSetInputWindow, handle, x, y, width, height, true);
}

CGSIM_API int CGSetOutputWindow(HCG handle, int x, int y, int width, int height) {
  return SetWindow(SdkCall::kSetOutputWindow, handle, x, y, width, height, false);
}

CGSIM_API int CGStaticMemLock(int offset, int length, HCGMEM* memory, void** address) {
  return Guard("CGStaticMemLock", [&] {
    if (auto planned = Enter(SdkCall::kStaticMemLock, offset, length)) return *planned;
    return Simulator::Instance().memory().Lock(offset, length, memory, address);
  });
}

CGSIM_API int CGStaticMemUnlock(HCGMEM memory) {
  return Guard("CGStaticMemUnlock", [&] {
    if (auto planned = Enter(SdkCall::kStaticMemUnlock)) return *planned;
    return Simulator::Instance().memory().Unlock(memory);
  });
}

}  // extern "C"
