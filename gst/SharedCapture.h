// The capture object that every element of one plugin shares: made and
// started by the first element that starts, stopped and freed when the last
// one stops, so no element ever starts or stops the cards under another.
//
// Frames are announced by one pump thread per channel in use, which waits in
// the library's WaitFrameInfo and wakes the elements waiting for that
// channel; an element's wait is woken at once by Wake (unlock, flush) without
// touching the cards the others use.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
  kWoken,  ///< the element's flag to stop waiting was set (unlock, flush)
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
  /// Stops snapping, ends the pumps, then frees the capture object; runs when
  /// the last element lets go of its reference. Thread: the last element's.
  ~SharedCapture();
  SharedCapture(const SharedCapture&) = delete;
  SharedCapture& operator=(const SharedCapture&) = delete;

  /// The SDK in force ("sim" or "v4l2").
  const std::string& Sdk() const { return sdk_; }

  /// The picture format of `channel`; see CaptureSource::Format. Thread: any.
  bool Format(int channel, PictureFormat& format, std::string& problem);
  /// Blocks until `channel`'s newest frame is numbered above `after` (-1: the
  /// first frame newer than the one there now is waited for by passing the
  /// number of that one, see LatestFrame), until `*woken` is set and Wake
  /// called, or until the channel ends. Never polls. Thread: any.
  FrameWait WaitFrame(int channel, int64_t after, const std::atomic<bool>* woken,
                      std::string& problem);
  /// The newest frame the pump has seen of `channel` (frameNumber -1 before
  /// the first). Thread: any.
  VessaroFrameInfo LatestFrame(int channel);
  /// Wakes every WaitFrame, which returns kWoken where its flag is set.
  /// Thread: any (GstBaseSrc's unlock).
  void Wake();
  /// The channel's picture, one copy; see CaptureSource::TakePicture. One
  /// picture call at a time across the elements. Thread: any.
  GstBuffer* TakePicture(int channel, const PictureFormat& format, VessaroFrameInfo& info);
  /// The channel whose frames pace `channel`'s pictures. Thread: any.
  int PacingChannel(int channel) const { return source_->PacingChannel(channel); }
  /// The channel's health. Thread: any.
  bool ChannelStatus(int channel, VessaroChannelStatus& status);

 private:
  struct Channel {
    VessaroFrameInfo latest{-1, 0, 0, 0};
    bool ended = false;
    std::string problem;  ///< why it ended
    std::thread pump;
  };
  explicit SharedCapture(std::string sdk);
  /// Starts `channel`'s pump unless it runs; called with mutex_ held.
  void StartPump(int channel);
  /// The pump: waits in the library for each frame and announces it.
  void Pump(int channel);

  std::unique_ptr<CaptureSource> source_;  ///< owned; freed after the pumps ended
  const std::string sdk_;
  std::mutex pictureMutex_;         ///< guards picture calls on source_ (one at a time)
  std::mutex mutex_;                ///< guards channels_ and stopping_
  std::condition_variable frames_;  ///< a frame came, a channel ended, or Wake
  std::map<int, Channel> channels_;
  bool stopping_ = false;
};

}  // namespace vessaro::gst
