// Frame information of a Vessaro channel: which frame a picture holds, when
// it reached the library and how many frames were converted or lost. Both
// generations give it through GetFrameInfo and GetPictureFrameInfo.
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
