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

#include "Capture.h"
#include "ChannelState.h"
#include "PicturePool.h"

namespace vessaro::gst {

using host::PictureFormat;

/// What an element asks of the shared capture when it joins it.
struct CaptureOptions {
  std::string settingsDir;  ///< empty: the settings rule (host/SettingsRule.h) finds the folder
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
  /// Joins the plugin's capture, opening (host::Capture) and starting it when
  /// no element uses it yet. Null, with `problem` for an element error, when
  /// it cannot be made as asked: the other generation holds the cards in this
  /// process, no place of the settings rule holds the settings file, the
  /// settings folder or SDK differs from the one in force, or the folder does
  /// not exist. Messages of the library while it is made reach the element
  /// through the message router. Thread: the element's (start), any.
  static std::shared_ptr<SharedCapture> Join(const CaptureOptions& options, std::string& problem);
  /// Stops snapping, then frees the capture; runs when the last element lets
  /// go of its reference, in its stop, when its streaming thread (and so its
  /// wait) has ended. Thread: the last element's.
  ~SharedCapture();
  SharedCapture(const SharedCapture&) = delete;
  SharedCapture& operator=(const SharedCapture&) = delete;

  /// The SDK in force ("sim" or "v4l2").
  const std::string& Sdk() const { return sdk_; }

  /// The picture format of `channel`; see host::Capture::Format. Thread: any.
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
  /// The channel's newest picture in a new buffer, one copy from the frame
  /// buffer into the buffer's memory (a picture lent from the channel's pool,
  /// refilled in place where the generation can), with the figures of the
  /// frame it holds; null when the channel gives none or no longer in
  /// `format`. Pictures of different channels are taken at the same time,
  /// those of one pacing channel (generation 1: the stitched picture) one at
  /// a time (host::Capture). Thread: any.
  GstBuffer* TakePicture(int channel, const PictureFormat& format, VessaroFrameInfo& info);
  /// The channel whose frames pace `channel`'s pictures. Thread: any.
  int PacingChannel(int channel) const { return source_->PacingChannel(channel); }
  /// The channel's health. Thread: any.
  bool ChannelStatus(int channel, VessaroChannelStatus& status);

 private:
  SharedCapture(std::unique_ptr<host::Capture> capture, std::string sdk);

  std::unique_ptr<host::Capture> source_;  ///< owned; freed after snapping stopped
  const std::string sdk_;
  /// One per channel, made before any picture call so that calls for
  /// different channels share nothing; pictures lent to buffers outlive the
  /// capture safely.
  std::array<std::shared_ptr<PicturePool>, host::kChannels> pools_;
};

}  // namespace vessaro::gst
