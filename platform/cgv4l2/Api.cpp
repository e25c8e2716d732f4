// SPDX-License-Identifier: LGPL-2.1-or-later
// The C entry points of <vessaro/CGVideo.h> and <vessaro/CGVidEx.h> over
// V4L2: the cards, one static memory, and the conversion shared with the
// simulator.
#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include <vessaro/CGCardInfo.h>
#include <vessaro/CGVidEx.h>

#include "Card.h"
#include "CardQuery.h"
#include "DataTransform.h"
#include "Devices.h"
#include "StatusText.h"

using namespace vessaro::cgv4l2;

namespace {

// Static memory: address space only until a card writes its slots.
constexpr size_t kStaticMemoryBytes = size_t{256} << 20;

// The library's one state. Never destroyed, so calls from other libraries'
// shutdown still find it; the snap threads are stopped at unload.
class Sdk {
 public:
  // Built with new on the first call and never deleted. A function-local static is initialised
  // only once even when several threads enter together, and because the object is never destroyed,
  // callers during shutdown and StopAtUnload can still reach it.
  static Sdk& Instance() {
    static Sdk* sdk = new Sdk;
    return *sdk;
  }

  // Every card shares this one static memory: each card gets a reference to it when made and
  // reserves its slot range here. CGStaticMemLock, CGStaticMemUnlock and CGDataTransform all work
  // on this same object.
  vessaro::cgframe::StaticMemory& memory() { return memory_; }

  /// Card `number` (from 1), made at its first use; null outside 1..16.
  Card* CardByNumber(int number) {
    // The range is checked before taking the lock. A card is created under mutex_ on its first
    // use, so two threads asking for the same number get the same object. No member here resets an
    // entry, so the returned pointer stays usable after the lock is released.
    if (number < 1 || number > kMaxCards) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto& card = cards_[number - 1];
    if (!card) card = std::make_unique<Card>(number, memory_);
    return card.get();
  }

  /// The card a handle names by its number, if it was ever made; the card
  /// itself tells whether the handle is still open.
  Card* CardByHandle(HCG handle) {
    // Only the card number is decoded from the handle, so a handle from an earlier session still
    // finds its card. The Card's own methods then reject a stale handle. No card is ever created
    // here, so a number never used gives null, and OnCard answers CG_ERR_INVALID_HANDLE.
    const int number = CardNumberOfHandle(handle);
    if (number < 1 || number > kMaxCards) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    return cards_[number - 1].get();
  }

  void ShutdownCards() {
    for (int number = 1; number <= kMaxCards; ++number) {
      // The pointer is read under mutex_, but Shutdown runs after the lock is released. A card
      // waiting for its snap thread to end therefore never blocks other threads looking up cards_.
      Card* card;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        card = cards_[number - 1].get();
      }
      if (card) card->Shutdown();
    }
  }

 private:
  Sdk() : memory_(kStaticMemoryBytes) {}

  vessaro::cgframe::StaticMemory memory_;
  std::mutex mutex_;  // guards cards_ (the cards themselves lock on their own)
  std::array<std::unique_ptr<Card>, kMaxCards> cards_;
};

// Runs when the library is unloaded or the process ends. It stops each card that was ever made,
// through Card::Shutdown. Exceptions are swallowed because nothing above this function could
// receive them.
__attribute__((destructor)) void StopAtUnload() {
  try {
    Sdk::Instance().ShutdownCards();
  } catch (...) {
  }
}

/// Runs an entry point's body; an exception (out of memory, mostly) becomes
/// CG_ERR_INVALID_ARGUMENT with a line on stderr.
template <class Body>
int Guard(const char* name, Body&& body) noexcept {
  // Guard is noexcept, so no exception crosses the C boundary. Every failure becomes
  // CG_ERR_INVALID_ARGUMENT; the stderr line is the only way to tell an out-of-memory failure from
  // a bad argument.
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cgv4l2: %s failed: %s\n", name, e.what());
  } catch (...) {
    std::fprintf(stderr, "cgv4l2: %s failed\n", name);
  }
  return CG_ERR_INVALID_ARGUMENT;
}

/// Runs `call(card)` for the card a handle names.
template <class Call>
int OnCard(const char* name, HCG handle, Call&& call) {
  // Both the lookup and the Card method run inside Guard, so an exception from either becomes a
  // status. The cast gives both branches of the conditional the type int.
  return Guard(name, [&] {
    Card* card = Sdk::Instance().CardByHandle(handle);
    return card ? call(*card) : static_cast<int>(CG_ERR_INVALID_HANDLE);
  });
}

/// The calls that tell of a card in words: `textOf(device)` for card
/// `cardNumber`'s device, written into `text` (at most `size` bytes, NUL
/// included; "" on a failure).
template <class TextOf>
int WriteCardText(int cardNumber, char* text, int size, TextOf&& textOf) {
  // The text is emptied before the card number is checked, so a caller sees "" along with
  // CG_ERR_NO_CARD. The device list is read anew on each call, and an empty entry marks a number
  // that has no device.
  if (!text || size < 1) return CG_ERR_INVALID_ARGUMENT;
  text[0] = '\0';
  const std::vector<std::string> devices = CardDevices();
  if (cardNumber < 1 || cardNumber > static_cast<int>(devices.size()) ||
      devices[cardNumber - 1].empty())
    return CG_ERR_NO_CARD;
  // snprintf cuts a long answer to size - 1 characters and the call still returns CG_OK. For
  // example, size 8 with the device "/dev/video0" gives "/dev/vi".
  std::snprintf(text, static_cast<size_t>(size), "%s", textOf(devices[cardNumber - 1]).c_str());
  return CG_OK;
}

}  // namespace

extern "C" {

CG_API int CGGetCardTotal(int* total) {
  return Guard("CGGetCardTotal", [&] {
    if (!total) return static_cast<int>(CG_ERR_INVALID_ARGUMENT);
    *total = static_cast<int>(CardDevices().size());
    return static_cast<int>(CG_OK);
  });
}

CG_API const char* CGGetErrorString(int code) {
  // This call is not run through Guard because it returns a pointer, not a status; any exception
  // from StatusText gives the fixed fallback text instead.
  try {
    return vessaro::cgframe::StatusText(code);
  } catch (...) {
    return "Unknown capture card status code.";
  }
}

CG_API int CGGetCardHolders(int cardNumber, char* text, int size) {
  return Guard("CGGetCardHolders", [&] {
    return WriteCardText(cardNumber, text, size, [&](const std::string& device) {
      // The card is made here if it did not exist yet, so its holders can be asked before it was
      // ever opened. While the card is closed, Holders describes the path passed in rather than
      // the card's own.
      return Sdk::Instance().CardByNumber(cardNumber)->Holders(device);
    });
  });
}

CG_API int CGGetCardName(int cardNumber, char* name, int size) {
  return Guard("CGGetCardName", [&] {
    return WriteCardText(cardNumber, name, size, [](const std::string& device) { return device; });
  });
}

CG_API int CGGetCardInfo(int cardNumber, tagCG_CARD_INFO* info, int size) {
  return Guard("CGGetCardInfo", [&] {
    // Anything smaller than this build's tagCG_CARD_INFO is refused before info is touched.
    if (!info || size < static_cast<int>(sizeof(tagCG_CARD_INFO)))
      return static_cast<int>(CG_ERR_INVALID_ARGUMENT);
    DeviceAnswers answers;
    const std::vector<std::string> devices = CardDevices();
    if (cardNumber < 1 || cardNumber > static_cast<int>(devices.size()) ||
        devices[cardNumber - 1].empty()) {
      // Even with no device, info is filled in for this card number, so the caller gets a
      // description together with CG_ERR_NO_CARD.
      DescribeCard(cardNumber, answers, *info);
      return static_cast<int>(CG_ERR_NO_CARD);
    }
    const int status = AskDevice(devices[cardNumber - 1], answers);  // the path even on a failure
    DescribeCard(cardNumber, answers, *info);
    return status;
  });
}

CG_API int CGGetSignalStatus(HCG handle, int* present) {
  return OnCard("CGGetSignalStatus", handle,
                [&](Card& card) { return card.SignalStatus(handle, present); });
}

CG_API int BeginCGCard(int cardNumber, HCG* handle) {
  return Guard("BeginCGCard", [&] {
    if (!handle) return static_cast<int>(CG_ERR_INVALID_ARGUMENT);
    // The device list is read at every open, so the card opens whichever path its number maps to
    // at this moment, including a device plugged in since the last call.
    const std::vector<std::string> devices = CardDevices();
    if (cardNumber < 1 || cardNumber > static_cast<int>(devices.size()) ||
        devices[cardNumber - 1].empty())
      return static_cast<int>(CG_ERR_NO_CARD);
    return Sdk::Instance().CardByNumber(cardNumber)->Open(devices[cardNumber - 1], handle);
  });
}

CG_API int EndCGCard(HCG handle) {
  return OnCard("EndCGCard", handle, [&](Card& card) { return card.Close(handle); });
}

CG_API int CGSetVideoStandard(HCG handle, int standard) {
  return OnCard("CGSetVideoStandard", handle,
                [&](Card& card) { return card.SetStandard(handle, standard); });
}

CG_API int CGSetVideoFormat(HCG handle, int format) {
  return OnCard("CGSetVideoFormat", handle,
                [&](Card& card) { return card.SetFormat(handle, format); });
}

CG_API int CGSetScanMode(HCG handle, int mode) {
  return OnCard("CGSetScanMode", handle,
                [&](Card& card) { return card.SetScanMode(handle, mode); });
}

CG_API int CGSetPLLFrequency(HCG handle, int frequency) {
  return OnCard("CGSetPLLFrequency", handle,
                [&](Card& card) { return card.SetPllFrequency(handle, frequency); });
}

CG_API int CGSelectCryOSC(HCG handle, int crystal) {
  return OnCard("CGSelectCryOSC", handle,
                [&](Card& card) { return card.SelectCrystal(handle, crystal); });
}

CG_API int CGSetVideoSource(HCG handle, int source, int index) {
  return OnCard("CGSetVideoSource", handle,
                [&](Card& card) { return card.SetSource(handle, source, index); });
}

CG_API int CGAdjustVideo(HCG handle, int item, int value) {
  return OnCard("CGAdjustVideo", handle,
                [&](Card& card) { return card.Adjust(handle, item, value); });
}

CG_API int CGSetInputWindow(HCG handle, int x, int y, int width, int height) {
  return OnCard("CGSetInputWindow", handle, [&](Card& card) {
    // The bool chooses the window: true means the input window, false the output window.
    // cgframe::SetWindow is given the snapping flag as well.
    return card.SetWindow(handle, true, {x, y, width, height});
  });
}

CG_API int CGSetOutputWindow(HCG handle, int x, int y, int width, int height) {
  return OnCard("CGSetOutputWindow", handle, [&](Card& card) {
    return card.SetWindow(handle, false, {x, y, width, height});
  });
}

CG_API int CGStaticMemLock(int offset, int length, HCGMEM* memory, void** address) {
  // No card is involved: the lock goes straight to the shared static memory, still inside Guard.
  return Guard("CGStaticMemLock",
               [&] { return Sdk::Instance().memory().Lock(offset, length, memory, address); });
}

CG_API int CGStaticMemUnlock(HCGMEM memory) {
  return Guard("CGStaticMemUnlock", [&] { return Sdk::Instance().memory().Unlock(memory); });
}

CG_API int CGOpenSnapEx(HCG handle, CGSnapCallbackEx callback, void* context) {
  return OnCard("CGOpenSnapEx", handle,
                [&](Card& card) { return card.OpenSnap(handle, callback, context); });
}

CG_API int CGStartSnapEx(HCG handle, int offset, int startFlag, int slotCount) {
  return OnCard("CGStartSnapEx", handle,
                [&](Card& card) { return card.StartSnap(handle, offset, startFlag, slotCount); });
}

CG_API int CGCloseSnapEx(HCG handle) {
  return OnCard("CGCloseSnapEx", handle, [&](Card& card) { return card.CloseSnap(handle); });
}

CG_API int CGDataTransform(void* destination, const void* source, int width, int height,
                           int bitCount, int flag) {
  // Works on addresses, not handles. TransformFrame looks the source address up in the shared
  // static memory, where each snap thread records every frame's format and size with NoteFrame
  // after converting it.
  return Guard("CGDataTransform", [&] {
    return vessaro::cgframe::TransformFrame(Sdk::Instance().memory(), destination, source, width,
                                            height, bitCount, flag);
  });
}

}  // extern "C"
