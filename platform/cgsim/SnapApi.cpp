// SPDX-License-Identifier: LGPL-2.1-or-later
// The C entry points of <vessaro/CGVidEx.h>.
#include <cstdint>

#include <vessaro/CGVidEx.h>

#include "ApiSupport.h"
#include "DataTransform.h"

using namespace vessaro::cgsim;

namespace {

constexpr int kInvalidHandle = CG_ERR_INVALID_HANDLE;

}  // namespace

extern "C" {

CG_API int CGOpenSnapEx(HCG handle, CGSnapCallbackEx callback, void* context) {
  return Guard("CGOpenSnapEx", [&] {
    // Each entry point first asks Enter; a planned failure code is returned in its place, and the
    // card is not touched.
    if (auto planned = Enter(SdkCall::kOpenSnapEx, CardArg{handle})) return *planned;
    Card* card = Simulator::Instance().CardByHandle(handle);
    // A handle naming no existing card gives CG_ERR_INVALID_HANDLE here; the card itself checks
    // whether the handle is still open.
    return card ? card->OpenSnap(handle, callback, context) : kInvalidHandle;
  });
}

CG_API int CGStartSnapEx(HCG handle, int offset, int startFlag, int slotCount) {
  return Guard("CGStartSnapEx", [&] {
    // The snap arguments go to Enter as well, along with the handle.
    if (auto planned = Enter(SdkCall::kStartSnapEx, CardArg{handle}, offset, startFlag, slotCount))
      return *planned;
    Card* card = Simulator::Instance().CardByHandle(handle);
    return card ? card->StartSnap(handle, offset, startFlag, slotCount) : kInvalidHandle;
  });
}

CG_API int CGCloseSnapEx(HCG handle) {
  return Guard("CGCloseSnapEx", [&] {
    if (auto planned = Enter(SdkCall::kCloseSnapEx, CardArg{handle})) return *planned;
    Card* card = Simulator::Instance().CardByHandle(handle);
    return card ? card->CloseSnap(handle) : kInvalidHandle;
  });
}

CG_API int CGDataTransform(void* destination, const void* source, int width, int height,
                           int bitCount, int flag) {
  return Guard("CGDataTransform", [&] {
    // This call takes no handle, so only its size and flag arguments go to Enter.
    if (auto planned = Enter(SdkCall::kDataTransform, width, height, bitCount, flag))
      return *planned;
    // The transform works against the simulator's static memory.
    return vessaro::cgframe::TransformFrame(Simulator::Instance().memory(), destination, source,
                                            width, height, bitCount, flag);
  });
}

}  // extern "C"
