// SPDX-License-Identifier: LGPL-2.1-or-later
// Capture card SDK, snap part: continuous snapping into static memory with a
// callback per frame, and frame conversion.
#pragma once

#include <vessaro/CGVideo.h>

#ifdef __cplusplus
extern "C" {
#endif

/// What a negative slotIndex of a snap callback tells in place of a frame.
enum tagCG_SNAP_EVENT {
  CG_SNAP_END = -1,    ///< the snap ended by itself; frameNumber is the cause
  CG_SNAP_NOTICE = -2  ///< the card recovered from a fault; frameNumber is its code, text says how
};

/// What a snap callback learns about the frame just captured.
typedef struct tagSANP_INFO {
  HCG cardHandle;       ///< the card that captured the frame
  int32_t frameNumber;  ///< frames captured by this card since its snap started, from 1
  int32_t slotIndex;    ///< the frame slot just filled, from 0; negative: tagCG_SNAP_EVENT
  void* context;        ///< the context given to CGOpenSnapEx
  /// For CG_SNAP_NOTICE: what happened, one line of English. For
  /// CG_SNAP_END: why, when the SDK knows more than the code; else null.
  /// Borrowed for the call. Null for frames.
  const char* text;
} tagSANP_INFO;

/// Called once per captured frame on a snap thread of the SDK, never on the
/// thread that started the snap. The info is borrowed for the call. The
/// result is ignored. The simulator gives every card a snap thread of its
/// own; the frame's slot is written before the call and not again while it
/// runs. A callback may call the SDK, and may stop or close its own card;
/// two cards' callbacks must not stop each other's cards (each would wait
/// for the other).
///
/// The end of a snap that stops by itself: when the card's snap ends without
/// CGCloseSnapEx (its device went away, or a streaming error the SDK could
/// not recover from), the callback runs once more on the snap thread with
/// `slotIndex` CG_SNAP_END (-1) and `frameNumber` the CG_ERR_* code of the
/// cause (CG_ERR_DEVICE_GONE for a device that went away, CG_ERR_DEVICE for a
/// failure of the device), and `text` the reason in words where the SDK has
/// one (V4L2: "streaming failed (Input/output error) and 3 restarts did not
/// mend it"). Nothing is in a slot then, and no callback follows
/// until the card is started again. CGCloseSnapEx is still needed to end the
/// registration.
///
/// Notices: when the card mends a fault by itself and snaps on, the callback
/// runs on the snap thread with `slotIndex` CG_SNAP_NOTICE (-2), `frameNumber`
/// the CG_ERR_* code of the fault (CG_ERR_DEVICE) and `text` saying what
/// happened. Notices are limited as the SDK's log is: the first of a kind,
/// then at most one per 5 s, which says how many were held back. Nothing is
/// in a slot then; frames follow as before. A callback ignores a negative
/// `slotIndex` it does not know. The simulator raises no notices.
/// V4L2: a restart of streaming after a fatal streaming error ("streaming
/// failed (Input/output error); restarting it (1 of 3)") or after every
/// buffer was refused, and a buffer set aside because the driver would not
/// take it back ("buffer 2 could not be queued again (...)").
typedef int (*CGSnapCallbackEx)(tagSANP_INFO* info);

/// Registers the callback and its context for a card, until CGCloseSnapEx.
/// CG_ERR_INVALID_ARGUMENT for a null callback, CG_ERR_SNAP_RUNNING while
/// the card snaps.
CG_API int CGOpenSnapEx(HCG handle, CGSnapCallbackEx callback, void* context);
/// Starts continuous snapping: frames go in turn into `slotCount` slots of one
/// frame each (width x height x bytes per pixel of the card's format and
/// output window) from static-memory byte `offset`. Fails with
/// CG_ERR_STATIC_MEMORY when the slots do not fit (or `offset` is negative),
/// CG_ERR_SNAP_NOT_OPEN without CGOpenSnapEx, CG_ERR_SNAP_RUNNING when the
/// card snaps already, CG_ERR_INVALID_ARGUMENT for `slotCount` below 1.
/// Frame numbers start at 1 and slots at 0 with every start. `startFlag` is
/// stored; the simulator gives it no meaning.
/// V4L2: the start sets up the device (crop, format, four mmap buffers) and
/// starts streaming; each dequeued buffer is converted into the next slot,
/// queued again, and the callback runs on the card's snap thread with the
/// slot and a frame number that follows the device's sequence (frames the
/// device dropped, and buffers it flagged as corrupt, which are not handed
/// on, show as gaps). A device that cannot be set up gives its status
/// (CG_ERR_DEVICE_BUSY, CG_ERR_DEVICE_GONE, CG_ERR_FORMAT, CG_ERR_DEVICE)
/// with the reason on stderr. A device that goes away while streaming ends
/// the snap with the end-of-snap callback (see CGSnapCallbackEx); a fatal
/// streaming error restarts streaming up to three times in a row, then ends
/// the snap the same way with CG_ERR_DEVICE.
CG_API int CGStartSnapEx(HCG handle, int offset, int startFlag, int slotCount);
/// Stops snapping. Returns only after a callback in flight for this card has
/// returned; no callback for the card comes afterwards. Called from the
/// card's own callback, it stops the snap without waiting for itself. Ends
/// the registration of CGOpenSnapEx as well. Closing a card that does not
/// snap succeeds and does nothing else.
CG_API int CGCloseSnapEx(HCG handle);

/// Converts one frame at a static-memory address into `destination` at
/// `bitCount` 8 (grey) or 24 (B, G, R), rows top-down without padding when
/// `flag` is 1 (bottom-up when 0). The source format is the one the card
/// captured the frame in; for an address that holds no captured frame the
/// source is taken to be in the destination's layout already (a plain copy).
/// Fails with CG_ERR_FORMAT for a bit count other than 8 and 24,
/// CG_ERR_MEMORY_RANGE when the source frame does not lie inside static
/// memory, CG_ERR_INVALID_ARGUMENT for null pointers, a size below 1, a flag
/// other than 0 and 1, or a destination that overlaps the source. Grey from
/// colour uses the BT.601 weights (OpenCV's BGR to grey), LIMIT8 and YUV
/// luma are stretched to 0-255, YUV 4:2:2 is decoded with BT.601.
/// Allocates nothing; same-layout conversions are a memcpy.
CG_API int CGDataTransform(void* destination, const void* source, int width, int height,
                           int bitCount, int flag);

#ifdef __cplusplus
}
#endif
