// Capture card SDK, snap part: continuous snapping into static memory with a
// callback per frame, and frame conversion.
#pragma once

#include <vessaro/CGVideo.h>

#ifdef __cplusplus
extern "C" {
#endif

/// What a snap callback learns about the frame just captured.
typedef struct tagSANP_INFO {
  HCG cardHandle;       ///< the card that captured the frame
  int32_t frameNumber;  ///< frames captured by this card since its snap started, from 1
  int32_t slotIndex;    ///< the frame slot just filled, from 0
  void* context;        ///< the context given to CGOpenSnapEx
} tagSANP_INFO;

/// Called once per captured frame on a snap thread of the SDK, never on the
/// thread that started the snap. The info is borrowed for the call. The
/// result is ignored.
typedef int (*CGSnapCallbackEx)(tagSANP_INFO* info);

/// Registers the callback and its context for a card.
CGSIM_API int CGOpenSnapEx(HCG handle, CGSnapCallbackEx callback, void* context);
/// Starts continuous snapping: frames go in turn into `slotCount` slots of one
/// frame each (width x height x bytes per pixel of the card's format and
/// output window) from static-memory byte `offset`. Fails with
/// CG_ERR_STATIC_MEMORY when the slots do not fit.
CGSIM_API int CGStartSnapEx(HCG handle, int offset, int startFlag, int slotCount);
/// Stops snapping. Returns only after a callback in flight for this card has
/// returned; no callback for the card comes afterwards. Called from the
/// card's own callback, it stops the snap without waiting for itself.
CGSIM_API int CGCloseSnapEx(HCG handle);

/// Converts one frame at a static-memory address into `destination` at
/// `bitCount` 8 (grey) or 24 (B, G, R), rows top-down without padding when
/// `flag` is 1 (bottom-up when 0). The source format is the one the card
/// captured the frame in; for an address that holds no captured frame the
/// source is taken to be in the destination's layout already.
CGSIM_API int CGDataTransform(void* destination, const void* source, int width, int height,
                              int bitCount, int flag);

#ifdef __cplusplus
}
#endif
