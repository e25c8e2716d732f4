// SPDX-License-Identifier: LGPL-2.1-or-later
// Frame information of a Vessaro channel: which frame a picture holds, when
// it reached the library and how many frames were converted or lost. Both
// generations give it through GetFrameInfo and GetPictureFrameInfo, wait for
// it with WaitFrameInfo, and tell each camera's health with GetChannelStatus.
#pragma once

// The calls that give these records are the same in both classes (Vessaro
// and CVessaro); their contract is written here once. "Channel" is the
// camera's channel, from 0; a channel "not in use" is one outside 0 to the
// number of channels the settings open minus 1 (every channel of an
// unconfigured object).
//
// int GetFrameInfo(int channel, VessaroFrameInfo* info)
//   The figures of `channel` as they are now: the frame its buffer holds (the
//   newest converted; frameNumber -1 before the first since the channel was
//   opened, and after UpdateSetting reopened it) and the frames converted and
//   lost since snapping last started. Returns 1, or 0 with `info` untouched
//   for a channel not in use or a null `info`. Thread: the host's; it waits
//   for the snap thread only while copying a few words, never for a
//   conversion.
//
// int WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs,
//                   VessaroFrameInfo* info)
//   Blocks until `channel` holds a frame numbered above `afterFrameNumber`,
//   then fills `info` as GetFrameInfo does and returns 1. Returns 0 at the
//   timeout, when snapping stops, when the object is destroyed or
//   reconfigured (UpdateSetting), when the channel's card goes away
//   (GetChannelStatus then says GONE), at once for a channel that is not
//   snapping (not in use, stopped, failed to start), or for a null `info`.
//   `timeoutMs` < 0 waits without limit.
//
//   The card numbers frames from 1 again at each start, so a host that waits
//   across a restart passes -1 (any frame) for the first wait after Capture
//   or UpdateSetting, and then the frameNumber it last got:
//
//     int64_t last = -1;
//     while (capture.WaitFrameInfo(0, last, 1000, &info)) { ...; last = info.frameNumber; }
//
//   Woken by the snap thread as each frame is converted; no polling; a
//   channel nobody waits for pays nothing for it. A stop, UpdateSetting or
//   the destructor wakes every waiter at once and never waits for one.
//   Thread: any thread of the host, also while the host's own thread makes
//   other calls on the object; never from a message handler.
//
//   Destruction: a wait already asleep when the destructor runs returns 0 and
//   touches none of the object's memory after that (what it sleeps on is
//   shared with it until it returns). The host must guarantee that no call on
//   the object begins once its destructor has begun: a waiting thread checks
//   the host's own "closing" flag after a 0 before it waits again.
//
// int WaitFrameInfo(..., VessaroWaitCancel* cancel)   (<vessaro/WaitCancel.h>)
//   As above, and ends as soon as `cancel` is cancelled (returning 0; at once
//   when it already is), waking no other waiter and touching no card: so one
//   of several consumers of the object can be told to stop waiting while the
//   others go on. One wait at a time per token; a null `cancel` waits as the
//   call above. Thread: as above; Cancel from any thread.
//
// int GetChannelStatus(int channel, VessaroChannelStatus* status)
//   The health of `channel`: its state, the SDK code of its last failure, its
//   frame rate over about the last second, and its device (see
//   VessaroChannelStatus). Returns 1; for a channel not in use, 1 with state
//   VESSARO_CHANNEL_UNUSED (0 only for a channel outside 0 to 3 or a null
//   `status`). A snapping channel's card is asked for its signal (cheap: no
//   frame is waited for). A card whose device goes away while snapping is
//   also told once through the message handler (caption "Error", on the
//   card's snap thread), naming the channel, its card and device. Thread:
//   any, as WaitFrameInfo.

#include <stdint.h>

/// The figures of one channel. A plain record; owns nothing.
///
/// A host tells a new picture from an old one by its frame: the picture holds
/// a new frame when `captureTimeNs` differs from that of the picture used
/// before. `frameNumber` tells the same within one run of snapping, but the
/// card numbers frames from 1 again at every start.
struct VessaroFrameInfo {
  /// The card's number for the frame (tagSANP_INFO.frameNumber: 1 for the
  /// first frame after a start); -1 when there is none yet (no frame
  /// converted since the channel was opened, or the picture took none).
  int64_t frameNumber;
  /// CLOCK_MONOTONIC nanoseconds at which the frame reached the library (the
  /// start of the snap callback, before its conversion); 0 with no frame.
  int64_t captureTimeNs;
  /// Frames converted into the channel's buffer since snapping last started
  /// (Capture, or the restart inside UpdateSetting).
  int64_t framesConverted;
  /// Frames lost since snapping last started: frames the card numbered but
  /// never handed to the library (gaps in frameNumber, for example frames a
  /// card dropped while a callback was late), and frames the library was
  /// handed but could not convert (the card's static memory could not be
  /// locked).
  int64_t framesLost;
};

/// What a channel is doing, as VessaroChannelStatus.state tells it.
enum VessaroChannelState {
  /// Not in use by the settings (or the object is unconfigured).
  VESSARO_CHANNEL_UNUSED = 0,
  /// Opened and programmed; snapping is off.
  VESSARO_CHANNEL_STOPPED = 1,
  /// Snapping, with a signal on the card's input.
  VESSARO_CHANNEL_RUNNING = 2,
  /// Snapping, but the card sees no signal (or no lock) on its input: the
  /// frames that come are black.
  VESSARO_CHANNEL_NO_SIGNAL = 3,
  /// Opening, programming or starting the card failed, or its snap ended
  /// with an error; `lastError` says how. Stays until UpdateSetting opens the
  /// channel again. A card programmed with a value it refused may still
  /// deliver frames, not as the settings ask.
  VESSARO_CHANNEL_FAILED = 4,
  /// The card's device went away while in use (unplugged, driver unloaded).
  /// Stays until UpdateSetting opens the channel again.
  VESSARO_CHANNEL_GONE = 5,
};

/// The health of one channel. A plain record; owns nothing.
struct VessaroChannelStatus {
  /// One of VessaroChannelState.
  int state;
  /// The card SDK's code (CG_ERR_*) of the failure that made the state
  /// FAILED or GONE, 0 for none. The first since the channel was opened
  /// stays: later failures follow from it.
  int lastError;
  /// Frames converted per second, measured from the capture times of about
  /// the last second; 0 when frames stopped coming (none for a second) or
  /// the channel does not snap.
  double framesPerSecond;
  /// What the card is, NUL-terminated: "simulated card 2", "/dev/video3";
  /// empty for a channel not in use.
  char device[64];
};
