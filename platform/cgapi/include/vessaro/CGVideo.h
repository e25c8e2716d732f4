// SPDX-License-Identifier: LGPL-2.1-or-later
// Capture card SDK, card part: cards, programming, error texts, static memory.
//
// This is the interface of the card vendor's CGVideo library as Vessaro uses
// it. The simulated SDK (Vessaro::cgsim) implements it without hardware; a host
// built against it runs unchanged on the vendor's library. Vessaro::cgv4l2
// implements it over the machine's Video4Linux2 capture devices, with the
// same checks and the same frame layouts; where it differs, "V4L2:" says so
// below (docs/real-cards.md has the whole story).
//
// Every call returns an int status: 0 for success, a negative CG_ERR_* code
// for a failure; CGGetErrorString gives the English text of every code.
// All calls may be made from any thread.
#pragma once

#include <stdint.h>

#include <vessaro/CGExport.h>

#ifdef __cplusplus
extern "C" {
#endif

/// An open card. 0 is never a valid handle; a handle stops being valid when
/// its card is closed with EndCGCard.
typedef uint32_t HCG;
/// A locked range of static memory, from CGStaticMemLock until CGStaticMemUnlock.
typedef uint32_t HCGMEM;

/// Status codes. Every code a call can return has a text in CGGetErrorString.
enum tagCG_STATUS {
  CG_OK = 0,
  CG_ERR_INVALID_ARGUMENT = -1,  ///< a value outside what the call accepts
  CG_ERR_INVALID_HANDLE = -2,    ///< the handle names no open card
  CG_ERR_CARD_BUSY = -3,         ///< the card is already open
  CG_ERR_SNAP_NOT_OPEN = -4,     ///< CGStartSnapEx before CGOpenSnapEx
  CG_ERR_SNAP_RUNNING = -5,      ///< the card is snapping already
  CG_ERR_STATIC_MEMORY = -6,     ///< the frame slots do not fit into static memory
  CG_ERR_MEMORY_RANGE = -7,      ///< a range outside static memory
  CG_ERR_NO_CARD = -8,           ///< no capture card found (or no such card number)
  CG_ERR_NOT_LOCKED = -9,        ///< the memory handle names no locked range
  CG_ERR_FORMAT = -10,           ///< a video format or bit count the card does not know
  CG_ERR_SOURCE_IMAGE = -11,     ///< a picture file or folder that cannot be read
  CG_ERR_DEVICE_GONE = -12,      ///< the card's device went away (unplugged, driver unbound)
  CG_ERR_DEVICE_BUSY = -13,      ///< another program uses the card's device
  CG_ERR_DEVICE_ACCESS = -14,    ///< no permission to open the card's device
  CG_ERR_DEVICE = -15,           ///< the card's device refused a request
  CG_ERR_FILE_OPEN = -27         ///< the file cannot be opened
};

/// Video formats: how a card stores one frame in static memory. Rows follow
/// each other top-down without padding; multi-byte words are little-endian.
typedef enum tagVIDEO_FORMAT {
  VIDEO_FORMAT_YUV422 = 0,   ///< 16 bits: Y0 U Y1 V for each pair of pixels (BT.601, Y 16-235)
  VIDEO_FORMAT_RGB888 = 1,   ///< 24 bits: B, G, R bytes
  VIDEO_FORMAT_RGB565 = 2,   ///< 16 bits: one word, R in bits 15-11, G 10-5, B 4-0
  VIDEO_FORMAT_RGB555 = 3,   ///< 15 bits in 2 bytes: one word, bit 15 zero, R 14-10, G 9-5, B 4-0
  VIDEO_FORMAT_RGB8888 = 4,  ///< 32 bits: B, G, R, 0 bytes
  VIDEO_FORMAT_ALL8 = 5,     ///< 8 bits: grey, full range 0-255
  VIDEO_FORMAT_LIMIT8 = 6    ///< 8 bits: grey, limited range 16-235
} tagVIDEO_FORMAT;

/// Items of CGAdjustVideo; values 0-255, 128 is neutral. Another item or a
/// value outside 0-255 fails with CG_ERR_INVALID_ARGUMENT.
enum tagCG_ADJUST_ITEM {
  CG_ADJUST_BRIGHTNESS = 1,
  CG_ADJUST_CONTRAST = 2,
  CG_ADJUST_HUE = 3,
  CG_ADJUST_SATURATION = 4
};

/// Number of cards in the machine; *total is set to it (0 with no card).
/// CG_ERR_INVALID_ARGUMENT for a null pointer.
/// V4L2: card N is the Nth /dev/videoN capture device that can stream, in
/// node order, unless CGV4L2_DEVICEn names one; looked up anew on every call.
CG_API int CGGetCardTotal(int* total);
/// English text of a status code; never null. The text lives for the process.
/// A code the SDK does not define gets a text that names it.
CG_API const char* CGGetErrorString(int code);

/// What card `cardNumber` (from 1) is, as a user names it: "simulated card
/// 2", "/dev/video3". Writes at most `size` bytes into `name`, NUL included
/// (a longer name is cut). Fails with CG_ERR_NO_CARD for a card that does not
/// exist (`name` then holds ""), CG_ERR_INVALID_ARGUMENT for a null `name` or
/// a `size` below 1. Needs no open card; thread: any.
CG_API int CGGetCardName(int cardNumber, char* name, int size);
/// Which processes hold card `cardNumber`'s device, for a call that failed
/// with CG_ERR_DEVICE_BUSY: one sentence for a message, naming the device,
/// each process (number and name) or, when none can be seen, saying so
/// ("/dev/video0 is open in process 812 (vessaro2-grab); stop that program,
/// or choose another card."). Writes at most `size` bytes, NUL included; ""
/// when the SDK cannot tell (the simulator always: its cards belong to one
/// process). Fails with CG_ERR_NO_CARD for a card that does not exist (`text`
/// then holds ""), CG_ERR_INVALID_ARGUMENT for a null `text` or a `size`
/// below 1. Needs no open card; this process's own open card does not count.
/// Thread: any.
/// V4L2: looks through /proc/<pid>/fd for links to the device, a bounded
/// number of entries, at the time of the call. Processes of other users are
/// hidden from a user that is not root; the sentence says so.
CG_API int CGGetCardHolders(int cardNumber, char* text, int size);
/// Opens card `cardNumber` (from 1) and writes its handle. Fails with
/// CG_ERR_NO_CARD for a card that does not exist and CG_ERR_CARD_BUSY for a
/// card that is open already, CG_ERR_INVALID_ARGUMENT for a null `handle`;
/// a failed call writes no handle. Every open gives a new handle.
/// V4L2: also CG_ERR_DEVICE_ACCESS, CG_ERR_DEVICE_BUSY or CG_ERR_DEVICE_GONE
/// when the device cannot be opened, CG_ERR_DEVICE when it is no capture
/// device that can stream (the reason on stderr).
CG_API int BeginCGCard(int cardNumber, HCG* handle);
/// Closes a card; stops its snapping first (as CGCloseSnapEx does, waiting
/// for a callback in flight). CG_ERR_INVALID_HANDLE for a handle that names
/// no open card. The card keeps its programming for the next open.
CG_API int EndCGCard(HCG handle);

/// Programming: each value is stored in the card and shapes the next frames.
/// Every call fails with CG_ERR_INVALID_HANDLE for a handle that names no
/// open card. CGSetVideoFormat fails with CG_ERR_FORMAT for a code outside
/// tagVIDEO_FORMAT and leaves the format. The format and both windows cannot
/// change while the card snaps (CG_ERR_SNAP_RUNNING); the other values apply
/// from the next frame on. Standard, scan mode, PLL frequency, crystal and
/// source are stored as given.
///
/// V4L2: the device is asked at once, a failure answered with its status
/// (CG_ERR_DEVICE_GONE once the device is gone):
/// - standard: 0 PAL, 1 NTSC, 2 SECAM, 3 PAL-M, 4 PAL-N (VIDIOC_S_STD); other
///   values are stored only; an input without analog standards keeps its own.
/// - source, index: `source` says which inputs `index` (from 0) counts: 0
///   every input (index = V4L2 input number), 1 camera inputs (composite,
///   S-Video), 2 tuners. A pair that names no input gives
///   CG_ERR_INVALID_ARGUMENT and leaves the input. After a change the
///   controls' ranges are read again and the adjustments applied anew.
/// - adjustments: 0-255 onto the control's range, linear from 0 (minimum) to
///   128 (middle) and on to 255 (maximum); a missing control is ignored.
/// - scan mode: the field order of the next start: 0 both fields woven, 1
///   progressive, other values the driver's choice.
/// - PLL frequency, crystal: stored only.
/// Source and standard that the device refuses while it streams (EBUSY) are
/// applied at the next start.
CG_API int CGSetVideoStandard(HCG handle, int standard);
CG_API int CGSetVideoFormat(HCG handle, int format);
CG_API int CGSetScanMode(HCG handle, int mode);
CG_API int CGSetPLLFrequency(HCG handle, int frequency);
CG_API int CGSelectCryOSC(HCG handle, int crystal);
CG_API int CGSetVideoSource(HCG handle, int source, int index);
CG_API int CGAdjustVideo(HCG handle, int item, int value);
/// Whether the card sees a video signal on its current input: *present is
/// set to 1 (signal, locked) or 0 (no signal, or no horizontal lock). Fails
/// with CG_ERR_INVALID_HANDLE for a handle that names no open card,
/// CG_ERR_INVALID_ARGUMENT for a null `present`, and CG_ERR_DEVICE_GONE once
/// the card's device is gone (*present untouched). Cheap enough to call at
/// any time from any thread; it never waits for a frame.
/// V4L2: the status of VIDIOC_ENUMINPUT for the current input
/// (V4L2_IN_ST_NO_SIGNAL, V4L2_IN_ST_NO_H_LOCK), asked of the device at most
/// about once a second and never on the frame path; a driver that tells no
/// status counts as a signal.
CG_API int CGGetSignalStatus(HCG handle, int* present);
/// The part of the 768 x 576 camera picture that is captured; it must lie
/// inside it (else CG_ERR_INVALID_ARGUMENT).
/// V4L2: scaled onto the device's default crop rectangle (its active
/// picture; the crop bounds without one) at the next start; a device that
/// cannot crop delivers whole frames and the part is cut out in software.
CG_API int CGSetInputWindow(HCG handle, int x, int y, int width, int height);
/// The size of every captured frame: the input window is scaled to it.
/// Width and height 1 to 4096, x and y not negative (else CG_ERR_INVALID_ARGUMENT).
/// V4L2: the device's scaler makes the size where it can; otherwise the
/// nearest size it gives is scaled in software to exactly this size.
CG_API int CGSetOutputWindow(HCG handle, int x, int y, int width, int height);

/// Locks `length` bytes of static memory from byte `offset` and gives their
/// address, valid until CGStaticMemUnlock. Fails with CG_ERR_MEMORY_RANGE for
/// a range outside static memory (negative offsets and lengths included) and
/// CG_ERR_INVALID_ARGUMENT for null out-parameters. Locks may overlap; each
/// gets its own nonzero handle. A lock does not stop a card from writing its
/// slots: read a card's frame inside its snap callback.
CG_API int CGStaticMemLock(int offset, int length, HCGMEM* memory, void** address);
/// Ends a lock. CG_ERR_NOT_LOCKED for a handle that names no lock (one that
/// was unlocked already included).
CG_API int CGStaticMemUnlock(HCGMEM memory);

#ifdef __cplusplus
}
#endif
