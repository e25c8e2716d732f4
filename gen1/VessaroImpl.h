// SPDX-License-Identifier: LGPL-2.1-or-later
// The state of a generation-1 capture object and everything it does. The
// exported class Vessaro forwards every call here; tests in this library
// construct a VessaroImpl directly to see its internals.
//
// Threads: every member function runs on the host's thread, one call at a
// time, except WaitFrameInfo and GetChannelStatus, which any thread of the
// host may call. The SDK's snap thread enters only the channel layer's
// callback, which writes a frame buffer under that channel's own frame lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core/mat.hpp>

#include <vessaro/Vessaro.h>

#include "CardChannels.h"
#include "PictureTurn.h"
#include "SettingsLocation.h"
#include "StitchLayout.h"

namespace vessaro {

class VessaroImpl {
 public:
  /// Loads (or creates) the settings, warns when no card is present, opens
  /// the channels in use. Stopped.
  VessaroImpl();
  /// Stops snapping, closes the cards, frees the frame buffers (the channel
  /// layer's order), then the slot arrays and scratch pictures.
  ~VessaroImpl();
  VessaroImpl(const VessaroImpl&) = delete;
  VessaroImpl& operator=(const VessaroImpl&) = delete;

  bool InitCard();
  int Capture();
  CardStatus QueryCardStatus() const;
  void UpdateSetting();
  IplImage* MergeImage(IplImage** image);
  void GetSeparateImage(IplImage** images);
  int GetFrameInfo(int channel, VessaroFrameInfo* info) const {
    return channels.GetFrameInfo(channel, info);
  }
  int GetPictureFrameInfo(int channel, VessaroFrameInfo* info) const {
    return channels.GetPictureFrameInfo(channel, info);
  }
  /// Any thread (see Vessaro::WaitFrameInfo).
  int WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs, VessaroFrameInfo* info,
                    VessaroWaitCancel* cancel) const {
    return channels.WaitFrameInfo(channel, afterFrameNumber, timeoutMs, info, cancel);
  }
  /// Any thread (see Vessaro::GetChannelStatus).
  int GetChannelStatus(int channel, VessaroChannelStatus* status) const {
    return channels.GetChannelStatus(channel, status);
  }

  /// Read-only views for tests.
  const CardParam& settings() const { return cardParam; }
  const CardChannels& channelLayer() const { return channels; }
  int slotCount() const { return slotCount_; }

 private:
  /// A camera's current frame as the picture calls read it.
  struct FrameView {
    const uint8_t* pixels = nullptr;  ///< null: no frame buffer (or too small)
    int channels = 1;                 ///< 1 (8-bit grey) or 3 (B, G, R)
  };

  /// Loads the settings file into `cardParam` and tells the user about
  /// entries it could not take and stitching settings that do not fit.
  /// `createWhenMissing`: construction's rule, a missing file is created
  /// with the record as it stands (the defaults).
  void LoadSettings(bool createWhenMissing);
  /// Opens the channels in use and fills their records from `cardParam`.
  void SetDispDesc();
  /// Makes both slot arrays anew with `count` empty slots, freeing the old.
  void MakeSlotArrays(int count);

  IplImage* NotRotateImage(IplImage** image);
  IplImage* RotateImage(int direction, IplImage** image);
  FrameView Frame(int camera) const;
  /// The frames of the cameras the layout stitches; returns a bit per camera
  /// that has a frame and columns in the picture.
  unsigned CollectFrames(const StitchLayout& layout,
                         std::array<FrameView, CardChannels::kMaxChannels>& frames) const;
  /// Runs `copy`, which copies out of camera's frame buffer, under that
  /// channel's frame lock: the one place the picture calls take it, and
  /// only for a copy (and to note that frame's figures as the picture's).
  /// Host's thread.
  template <typename Copy>
  void CopyUnderLock(int camera, Copy&& copy) {
    std::unique_lock<std::mutex> lock = channels.LockFrameForPicture(camera);  // frame info too
    copy();
  }
  /// Grey picture of a 24-bit frame in camera's scratch picture: the frame
  /// is copied under the channel's lock, then converted. Returns its pixels
  /// (row step W).
  const uint8_t* GreyOf(int camera, const FrameView& frame);
  /// Grey snapshot of camera's frame (copied under the lock; converted from
  /// B, G, R for 24-bit frames), valid until the next call. Row step W.
  const uint8_t* GreySnapshot(int camera, const FrameView& frame);

  static int VideoFormatToRgb(int videoFormat);
  static int RgbToVideoFormat(int bitsPerPixel);

  /// Counts this object among the live ones from before it reads its
  /// settings until it is gone, so that the settings folder stays put.
  boundary::LiveCaptureObject live_;
  /// `cameraCount` slots each (at least), made by InitCard with turning on;
  /// all null. RotateImage turns each camera straight into the stitched
  /// picture and needs no slot (its scratch is `turnScratch_`).
  std::unique_ptr<IplImage*[]> sourceHeaders;
  std::unique_ptr<IplImage*[]> rotatedImages;
  int slotCount_ = 0;
  /// The four channel records, each with its own frame lock; `status` is the
  /// channel layer's.
  CardChannels channels;
  /// The settings in force; mergeWidth[2] holds the 2-3 seam plus the 1-2
  /// seam once InitCard ran.
  CardParam cardParam;
  /// mergeWidth[2] as loaded from the file: InitCard sums from it, so the sum
  /// never grows, and a reload starts from it.
  int32_t loadedSeam23_ = 0;
  /// Grey pictures of the cameras whose frames are 24-bit, made once and
  /// reused while the size stays.
  std::array<cv::Mat, CardChannels::kMaxChannels> greyScratch_;
  /// A 24-bit frame copied under its lock, converted to grey outside it.
  cv::Mat bgrSnapshot_;
  /// An 8-bit frame copied under its lock for turning, one camera at a time.
  std::vector<uint8_t> greySnapshot_;
  /// The turn's own scratch, reused from call to call.
  TurnScratch turnScratch_;
};

}  // namespace vessaro
