// SPDX-License-Identifier: LGPL-2.1-or-later
// The capture object that every element of one plugin shares: made and
// started by the first element that starts, stopped and freed when the last
// one stops, so no element ever starts or stops the cards under another.
//
// Each element's streaming thread waits in the library's WaitFrameInfo for
// its own channel, with a cancel token of its own: unlock and flush end that
// one wait at once without touching the cards the others use, and a frame
// wakes only the threads that wait for its channel (no thread in between).
#pragma once

#include <stdint.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include <gst/gst.h>

#include "CaptureSource.h"

namespace vessaro::gst {

/// What an element asks of the shared capture when it joins it.
struct CaptureOptions {
  std::string settingsDir;  ///< empty: VESSARO_SETTINGS_DIR, else the executable's folder
  std::string sdk;          ///< "sim", "v4l2", or empty for VESSARO_CARD_SDK
};

/// The outcome of waiting for a frame.
enum class FrameWait {
  kFrame,  ///< a frame newer than asked is there
  kWoken,  ///< the element's cancel token was cancelled (unlock, flush)
  kEnded,  ///< the channel gives no more frames; `problem` says why
};

class SharedCapture {
 public:
  /// Joins the plugin's capture, making and starting it when no element uses
  /// it yet. Null, with `problem` for an element error, when it cannot be
  /// made as asked: the other generation's plugin holds the cards in this
  /// process, the settings folder or SDK differs from the one in force, or the
  /// folder does not exist. Messages of the library while it is made reach
  /// the element through the message router. Thread: the element's
  /// (start), any.
  static std::shared_ptr<SharedCapture> Join(const CaptureOptions& options, std::string& problem);
  /// Stops snapping, then frees the capture object; runs when the last
  /// element lets go of its reference, in its stop, when its streaming
  /// thread (and so its wait) has ended. Thread: the last element's.
  ~SharedCapture();
  SharedCapture(const SharedCapture&) = delete;
  SharedCapture& operator=(const SharedCapture&) = delete;

  /// The SDK in force ("sim" or "v4l2").
  const std::string& Sdk() const { return sdk_; }

  /// The picture format of `channel`; see CaptureSource::Format. Thread: any.
  bool Format(int channel, PictureFormat& format, std::string& problem);
  /// Blocks until `channel`'s newest frame is numbered above `after` (see
  /// FrameNumberNow for the first wait), until `cancel` is cancelled, or
  /// until the channel ends. Asks the channel's health after a second
  /// without frames, so a card that went away ends the wait; never polls.
  /// Thread: any, one wait per token.
  FrameWait WaitFrame(int channel, int64_t after, VessaroWaitCancel& cancel, std::string& problem);
  /// The number of the frame `channel` holds now (-1 before the first): a
  /// first WaitFrame after it waits for a frame captured from now on.
  /// Thread: any.
  int64_t FrameNumberNow(int channel);
  /// The channel's picture, one copy; see CaptureSource::TakePicture.
  /// Pictures of different channels are taken at the same time, those of
  /// one channel (generation 1: the stitched picture) one at a time.
  /// Thread: any.
  GstBuffer* TakePicture(int channel, const PictureFormat& format, VessaroFrameInfo& info);
  /// The channel whose frames pace `channel`'s pictures. Thread: any.
  int PacingChannel(int channel) const { return source_->PacingChannel(channel); }
  /// The channel's health. Thread: any.
  bool ChannelStatus(int channel, VessaroChannelStatus& status);

 private:
  explicit SharedCapture(std::string sdk);
  /// The lock of the pictures that follow `channel`; null for a channel
  /// outside 0 to 3.
  std::mutex* PictureMutex(int channel);

  std::unique_ptr<CaptureSource> source_;  ///< owned; freed after snapping stopped
  const std::string sdk_;
  /// One per pacing channel: guards the picture calls on source_ for the
  /// pictures that follow it (the library takes one channel's pictures on
  /// one thread at a time, different channels' at once).
  std::array<std::mutex, 4> pictureMutexes_;
};

}  // namespace vessaro::gst
