// The C entry points of <vessaro/CGVidEx.h>.
#include <cstdint>

#include <vessaro/CGVidEx.h>

#include "ApiSupport.h"
#include "FrameDecode.h"

using namespace vessaro::cgsim;

namespace {

constexpr int kInvalidHandle = CG_ERR_INVALID_HANDLE;

bool Overlap(const void* a, int64_t aBytes, const void* b, int64_t bBytes) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + static_cast<uintptr_t>(bBytes) && pb < pa + static_cast<uintptr_t>(aBytes);
}

}  // namespace

extern "C" {

CGSIM_API int CGOpenSnapEx(HCG handle, CGSnapCallbackEx callback, void* context) {
  return Guard("CGOpenSnapEx", [&] {
    if (auto planned = Enter(SdkCall::kOpenSnapEx, CardArg{handle})) return *planned;
    Card* card = Simulator::Instance().CardByHandle(handle);
    return card ? card->OpenSnap(handle, callback, context) : kInvalidHandle;
  });
}

CGSIM_API int CGStartSnapEx(HCG handle, int offset, int startFlag, int slotCount) {
  return Guard("CGStartSnapEx", [&] {
    if (auto planned = Enter(SdkCall::kStartSnapEx, CardArg{handle}, offset, startFlag, slotCount))
      return *planned;
    Card* card = Simulator::Instance().CardByHandle(handle);
    return card ? card->StartSnap(handle, offset, startFlag, slotCount) : kInvalidHandle;
  });
}

CGSIM_API int CGCloseSnapEx(HCG handle) {
  return Guard("CGCloseSnapEx", [&] {
    if (auto planned = Enter(SdkCall::kCloseSnapEx, CardArg{handle})) return *planned;
    Card* card = Simulator::Instance().CardByHandle(handle);
    return card ? card->CloseSnap(handle) : kInvalidHandle;
  });
}

CGSIM_API int CGDataTransform(void* destination, const void* source, int width, int height,
                              int bitCount, int flag) {
  return Guard("CGDataTransform", [&] {
    if (auto planned = Enter(SdkCall::kDataTransform, width, height, bitCount, flag)) return *planned;
    if (!destination || !source || width < 1 || height < 1 || (flag != 0 && flag != 1))
      return static_cast<int>(CG_ERR_INVALID_ARGUMENT);
    if (bitCount != 8 && bitCount != 24) return static_cast<int>(CG_ERR_FORMAT);
    SourceInfo where;
    if (!Simulator::Instance().memory().Locate(source, where))
      return static_cast<int>(CG_ERR_MEMORY_RANGE);
    // The card's format of the frame captured there; elsewhere the bytes are
    // taken to be in the destination's layout already.
    const int format = where.captured ? where.frame.format
                                      : (bitCount == 8 ? VIDEO_FORMAT_ALL8 : VIDEO_FORMAT_RGB888);
    const int64_t sourceBytes = FrameBytes(width, height, format);
    if (sourceBytes > where.available) return static_cast<int>(CG_ERR_MEMORY_RANGE);
    const int64_t destinationBytes = int64_t{width} * height * (bitCount / 8);
    if (Overlap(destination, destinationBytes, source, sourceBytes))
      return static_cast<int>(CG_ERR_INVALID_ARGUMENT);
    DecodeFrame(static_cast<const uint8_t*>(source), format, width, height, bitCount, flag == 1,
                static_cast<uint8_t*>(destination));
    return static_cast<int>(CG_OK);
  });
}

}  // extern "C"
