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
// simulator is loaded:
//   CGSIM_CARDS=N              number of cards (0 to 16)
//   CGSIM_FPS=R                frames per second of every started card (0: on request only)
//   CGSIM_STATIC_MEMORY=BYTES  size of static memory
//   CGSIM_SOURCE1..CGSIM_SOURCE16=PATH  a picture file or folder replayed by that card
//   CGSIM_TRACE=1              trace every SDK call from the start
//
// All calls may be made from any thread, except from inside a snap callback
// where noted.
#pragma once

#include <stddef.h>

#include <vessaro/CGSimExport.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Back to a clean state with `cardTotal` cards: all closed and unprogrammed,
/// nothing snapping (snap threads are stopped and joined), static memory zeroed
/// at its current size, failure plans cleared, frame rate 0 (frames only on
/// request), test pattern on every card, trace on and empty.
/// Not from inside a snap callback.
CGSIM_API void CGSimReset(int cardTotal);

/// Free-running rate of every started card; 0 stops free running.
CGSIM_API void CGSimSetFrameRate(double framesPerSecond);

/// On a card that is snapping, captures `count` frames one after another, each
/// with its callback on the card's snap thread. Returns how many were
/// delivered, after the last callback has returned (0 when the card is not
/// snapping). Not from inside a snap callback of the same card.
CGSIM_API int CGSimDeliverFrames(int cardNumber, int count);

/// Every frame the card captures from now on holds these bytes (copied), laid
/// out as the card's format and output window say; shorter data is
/// zero-padded, longer data cut. A null pointer returns to the test pattern.
CGSIM_API void CGSimSetFrame(int cardNumber, const void* bytes, size_t length);

/// The card replays a picture file, or the pictures of a folder in name order
/// (looping), scaled to its output window. Returns 0, or CG_ERR_SOURCE_IMAGE
/// when nothing readable is found there, CG_ERR_NO_CARD for a card number
/// that does not exist. A null or empty path returns to the test pattern.
CGSIM_API int CGSimSetSourceImage(int cardNumber, const char* path);

/// Size of static memory; its contents become zero. Not while cards snap.
CGSIM_API void CGSimSetStaticMemorySize(size_t bytes);

/// The next `times` calls of the SDK function named `callName` (for example
/// "BeginCGCard" or "CGStaticMemLock") return `code` and have no other effect.
CGSIM_API void CGSimFailCall(const char* callName, int code, int times);

/// The trace: one line per SDK call since the last reset or clear, in the
/// order the calls reached the simulator, failed calls included, each ended by
/// "\n": the call's name and its integer arguments in decimal, one space
/// before each; a card handle is written as its card number (0 for a handle no
/// BeginCGCard gave out); pointers, out-parameters and callbacks are left out.
/// At most the newest million lines are kept. The text stays valid until the
/// next call of this control interface.
CGSIM_API const char* CGSimTrace(void);
CGSIM_API void CGSimClearTrace(void);
/// Turns tracing on (non-zero) or off.
CGSIM_API void CGSimSetTraceEnabled(int enabled);

/// Frames captured by the card since the reset.
CGSIM_API long long CGSimFramesCaptured(int cardNumber);

#ifdef __cplusplus
}
#endif
