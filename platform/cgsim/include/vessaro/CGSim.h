// SPDX-License-Identifier: LGPL-2.1-or-later
// Control interface of the simulated capture card SDK.
//
// The simulator answers every call of <vessaro/CGVideo.h> and <vessaro/CGVidEx.h>
// like a set of real cards: programmed values shape the frames, a started
// card captures into static memory and calls back on a snap thread of its
// own. These calls let a host or a test choose the cards, the frame rate, the
// pictures, and inject failures; a host that never calls them gets the
// defaults below.
//
// Defaults at load: 4 cards, free-running at 25 frames per second, the test
// pattern, 64 MiB of static memory, tracing off. A host that does not call
// this interface can change them through the environment, read once when the
// simulator is loaded (only the simulator reads it; the Vessaro libraries never
// do). A value that cannot be used keeps its default and is reported on stderr:
//   CGSIM_CARDS=N              number of cards (0 to 16)
//   CGSIM_FPS=R                frames per second of every started card (0: on request only;
//                              above 1000 counts as 1000)
//   CGSIM_STATIC_MEMORY=BYTES  size of static memory, up to 2 GiB - 1; K, M or G may
//                              follow the number (64M)
//   CGSIM_SOURCE1..CGSIM_SOURCE16=PATH  a picture file or folder replayed by that card
//   CGSIM_TRACE=1              trace every SDK call from the start
//
// The cards:
// - Card numbers run from 1. A card that was never programmed captures format
//   5 (grey) at an output window of 768 x 576 from the whole input window,
//   with every adjustment at 128. A card keeps its programming when it is
//   closed and opened again; CGSimReset forgets it.
// - Each BeginCGCard gives a new handle, so a handle kept after EndCGCard
//   fails with CG_ERR_INVALID_HANDLE.
// - The video format and both windows cannot change while the card snaps
//   (CG_ERR_SNAP_RUNNING, unless the value stays the same); adjustments apply
//   from the next frame on. Input windows must lie inside 768 x 576, output
//   windows are 1 to 4096 pixels a side (else CG_ERR_INVALID_ARGUMENT).
// - A started card captures a frame into slot 0, 1, ..., slotCount - 1, 0, ...
//   of its area and then calls its callback for that slot, both on the card's
//   own snap thread (one per card, made at its first start and kept until
//   CGSimReset). Free-running frames keep a steady schedule; when a callback
//   overruns it, the frames that fell due meanwhile are dropped, not queued.
// - The card writes its slots whether or not a range of them is locked, as
//   hardware does: read a slot inside that card's callback, or after
//   CGSimDeliverFrames has returned. Snap areas of cards must not overlap.
// - Frames show a test pattern: "CARD n" in large letters, a grey ramp and
//   sixteen grey steps, colour bars, a block that moves 8 pixels a frame and
//   "FRAME n" with the frame number of the snap (tagSANP_INFO.frameNumber),
//   drawn at 768 x 576, cut to the input window and scaled to the output
//   window. Brightness, contrast, hue and saturation act on it as on a camera
//   picture (128 neutral), then the frame is stored in the card's format.
// - CGDataTransform knows the format, width and height of the frame last
//   captured at each slot start; a source address that is not a slot start
//   is read as the destination's layout (a plain copy). A width and height
//   other than the captured frame's read the captured format at that size,
//   as a hardware converter does.
//
// All calls may be made from any thread, except from inside a snap callback
// where noted. The trace, the failure plans and the static memory each have a
// lock of their own, every card one more; the simulator never holds one while
// it calls a host's callback.
#pragma once

#include <stddef.h>

#include <vessaro/CGExport.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Back to a clean state with `cardTotal` cards: all closed and unprogrammed,
/// nothing snapping (snap threads are stopped and joined), static memory zeroed
/// at its current size, failure plans cleared, frame rate 0 (frames only on
/// request), test pattern on every card, trace on and empty. A card total
/// outside 0..16 is brought into it. Handles and static-memory addresses
/// handed out before become invalid. Not from inside a snap callback (such a
/// call is ignored, with a line on stderr).
CG_API void CGSimReset(int cardTotal);

/// Free-running rate of every started card; 0 stops free running (frames
/// then come only from CGSimDeliverFrames). NaN and negative rates count as
/// 0, rates above 1000 as 1000. A change starts a new schedule at once.
CG_API void CGSimSetFrameRate(double framesPerSecond);

/// The free-running rate in force.
CG_API double CGSimGetFrameRate(void);

/// On a card that is snapping, captures `count` frames one after another, each
/// with its callback on the card's snap thread. Returns how many were
/// delivered, after the last callback has returned (0 when the card is not
/// snapping or does not exist). Works while free-running too: the requested
/// frames come in between the scheduled ones. When the snap stops before all
/// are delivered, returns the number delivered so far. From inside a snap
/// callback of the same card it returns 0 at once.
CG_API int CGSimDeliverFrames(int cardNumber, int count);

/// Every frame the card captures from now on holds these bytes (copied), laid
/// out as the card's format and output window say; shorter data is
/// zero-padded, longer data cut. A null pointer returns to the test pattern.
/// The bytes are stored as given: adjustments do not act on them. Ignored for
/// a card that does not exist.
CG_API void CGSimSetFrame(int cardNumber, const void* bytes, size_t length);

/// The card replays a picture file, or the pictures of a folder in name order
/// (looping), scaled to its output window. Returns 0, or CG_ERR_SOURCE_IMAGE
/// when nothing readable is found there, CG_ERR_NO_CARD for a card number
/// that does not exist. A null or empty path returns to the test pattern.
/// A folder's files that an OpenCV decoder recognises are replayed, one per
/// frame, from the first again after each change of source; each picture
/// stands for the whole 768 x 576 camera picture (the input window takes the
/// same share of it) and is adjusted like the pattern. The first picture is
/// read at once to check it; a picture that later cannot be read gives a
/// black frame. Up to 128 MiB of converted pictures per card are kept in
/// memory, the rest are read again for each frame.
CG_API int CGSimSetSourceImage(int cardNumber, const char* path);

/// Why `path` holds no picture CGSimSetSourceImage would take, in one
/// sentence that names the path: nothing is there, it cannot be read, a
/// folder without a picture OpenCV reads, a file that is not one, a picture
/// that cannot be decoded. Writes the sentence into `text` (at most `size`
/// bytes with the closing NUL; cut short when longer) and returns its whole
/// length, like snprintf; 0, with an empty text, when the path holds a picture
/// or is null or empty. Looks at the path anew; any thread.
CG_API size_t CGSimSourceImageProblem(const char* path, char* text, size_t size);

/// Size of static memory; its contents become zero. Sizes above 2 GiB - 1
/// are cut to it (offsets are ints). Ignored, with a line on stderr, while a
/// card snaps or a range is locked: addresses handed out stay valid.
CG_API void CGSimSetStaticMemorySize(size_t bytes);

/// The size of static memory in bytes.
CG_API size_t CGSimGetStaticMemorySize(void);

/// The next `times` calls of the SDK function named `callName` (for example
/// "BeginCGCard" or "CGStaticMemLock") return `code` and have no other effect
/// (out-parameters are not written); they are still traced. A later plan for
/// the same call replaces the earlier one; `times` <= 0 cancels it. A name
/// that is no SDK call returning a status (CGGetErrorString included) plans
/// nothing and is reported on stderr.
CG_API void CGSimFailCall(const char* callName, int code, int times);

/// The trace: one line per SDK call since the last reset or clear, in the
/// order the calls reached the simulator, failed calls included, each ended by
/// "\n": the call's name and its integer arguments in decimal, one space
/// before each; a card handle is written as its card number (0 for a handle no
/// BeginCGCard gave out); pointers, out-parameters, callbacks and the memory
/// handle of CGStaticMemUnlock are left out. The control calls are not traced.
/// At most the newest million lines are kept. The text stays valid until the
/// next call of this control interface. For example:
///   BeginCGCard 1 / CGSetVideoSource 1 0 1 / CGAdjustVideo 2 1 44 /
///   CGSetInputWindow 1 0 0 768 576 / CGStartSnapEx 2 450000 1 2 /
///   CGStaticMemLock 120000 120000 / CGDataTransform 400 300 8 1 /
///   CGStaticMemUnlock / CGGetCardTotal / CGGetErrorString -8
CG_API const char* CGSimTrace(void);
CG_API void CGSimClearTrace(void);
/// Turns tracing on (non-zero) or off.
CG_API void CGSimSetTraceEnabled(int enabled);

/// The card's input has a signal (non-zero, the default) or not (0). Without
/// a signal a started card goes on capturing at its rate, but every frame is
/// black (all zero in the card's format), as most drivers deliver, and
/// CGGetSignalStatus gives 0. Ignored for a card that does not exist;
/// CGSimReset gives every card its signal back.
CG_API void CGSimSetSignal(int cardNumber, int present);

/// The card goes away as an unplugged device does: a snap it runs ends with
/// the end-of-snap callback (slotIndex -1, frameNumber CG_ERR_DEVICE_GONE;
/// see CGSnapCallbackEx), and every call on a handle of it answers
/// CG_ERR_DEVICE_GONE until EndCGCard (which succeeds); it cannot be opened
/// again (CG_ERR_DEVICE_GONE) until CGSimReset. Ignored for a card that does
/// not exist. Not from inside a snap callback of the same card.
CG_API void CGSimRemoveCard(int cardNumber);

/// Frames captured by the card since the reset (frames whose callback was
/// called); 0 for a card that does not exist.
CG_API long long CGSimFramesCaptured(int cardNumber);

#ifdef __cplusplus
}
#endif
