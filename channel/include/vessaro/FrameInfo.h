// SPDX-License-Identifier: LGPL-2.1-or-later
// Frame information of a Vessaro channel: which frame a picture holds, when
// it reached the library and how many frames were converted or lost. Both
// generations give it through GetFrameInfo and GetPictureFrameInfo, wait for
// it with WaitFrameInfo, and tell each camera's health with GetChannelStatus.
#pragma once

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
