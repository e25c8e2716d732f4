// SPDX-License-Identifier: LGPL-2.1-or-later
// One generation's capture object as the GStreamer elements see it: open and
// start it, wait for frames, ask a channel's health, and take a picture into
// a GstBuffer. Each plugin links one implementation (Generation1Source.cpp in
// libgstvessaro1, Generation2Source.cpp in libgstvessaro2).
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include <gst/gst.h>

#include <vessaro/FrameInfo.h>
#include <vessaro/MessageHandler.h>
#include <vessaro/WaitCancel.h>

namespace vessaro::gst {

/// The picture a channel gives: 8-bit pixels, 1 channel (GRAY8) or 3 (BGR),
/// rows 4-byte aligned as GStreamer lays out both formats.
struct PictureFormat {
  int width = 0;
  int height = 0;
  int channels = 0;
};

class CaptureSource {
 public:
  /// Stops snapping if it runs, then frees the capture object.
  virtual ~CaptureSource() = default;

  /// Stops snapping, which wakes every WaitFrameInfo at once. Thread: the
  /// one that made the source.
  virtual void Stop() = 0;

  /// The generation's WaitFrameInfo, ended early by `cancel`. Thread: any
  /// (the elements' streaming threads).
  virtual int WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs,
                            VessaroFrameInfo* info, VessaroWaitCancel* cancel) = 0;
  /// The generation's GetChannelStatus. Thread: any, as WaitFrameInfo.
  virtual int GetChannelStatus(int channel, VessaroChannelStatus* status) = 0;
  /// The size and format of `channel`'s picture; false, with `problem` naming
  /// the setting to fix, when the channel gives none. Thread: any, one picture
  /// call at a time per pacing channel (the caller serialises them).
  virtual bool Format(int channel, PictureFormat& format, std::string& problem) = 0;
  /// The newest picture of `channel` in a new buffer (one copy from the
  /// frame buffer into the buffer's memory), with the figures of the frame it
  /// holds. Null when the channel gives no picture. Thread: any, one picture
  /// call at a time per pacing channel (the caller serialises them).
  virtual GstBuffer* TakePicture(int channel, const PictureFormat& format,
                                 VessaroFrameInfo& info) = 0;
  /// The channel whose frames pace `channel`'s pictures (generation 1 stitches
  /// every camera and follows the first).
  virtual int PacingChannel(int channel) const = 0;
};

/// Makes the generation's capture object, programs the cards and starts
/// snapping. Never null; problems went to the message handler. Thread: the
/// caller's, one capture object at a time per process.
std::unique_ptr<CaptureSource> OpenCaptureSource();

/// The generation's own VessaroSetSettingsFolder and VessaroSetMessageReceiver:
/// both generation libraries export these C names, and the version node of
/// each binds a plugin to its own even when the other library was loaded
/// first into the process's global scope. Thread: any.
int SetSettingsFolder(const char* folder);
void SetMessageReceiver(VessaroMessageReceiver receiver);

/// The frame rate of the card standard (fraction), for the caps: the
/// simulator's free-running rate when `sdk` is "sim", PAL's 25/1 otherwise
/// (the cards are programmed to standard 0, PAL). 0/1 for frames on request.
void StandardFrameRate(const std::string& sdk, int& numerator, int& denominator);

}  // namespace vessaro::gst
