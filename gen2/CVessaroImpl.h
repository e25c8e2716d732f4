// SPDX-License-Identifier: LGPL-2.1-or-later
// The state of a CVessaro object and its operations. Private to the library;
// tests reach it through vessaro2_core.
//
// Threads: every operation runs on the host's thread, except WaitFrameInfo
// and GetChannelStatus, which any thread of the host may call, and
// GetChannelImage, which may run for different channels on several threads at
// once (it touches only its channel's members). The SDK's snap thread runs
// CardChannels::SnapThreadCallbackEx, which converts each frame into its
// channel's frame buffer under that channel's own frame lock; the picture
// calls take the same lock for their copy only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <vessaro/CVessaro.h>

#include "CardChannels.h"
#include "ImagePipeline.h"
#include "LiveObjectClaim.h"
#include "SettingsLocation.h"

// A nested class takes the exported class's visibility; this one stays inside
// the library.
#if defined(__GNUC__)
#define VESSARO_INTERNAL __attribute__((visibility("hidden")))
#else
#define VESSARO_INTERNAL
#endif

class VESSARO_INTERNAL CVessaro::Impl {
 public:
  /// An unconfigured object; Construct configures it.
  Impl();
  /// Stops snapping, closes the cards, frees the frame buffers (configured
  /// objects only), then gives the claim back.
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  /// The construction steps: take the claim, open the settings file, load
  /// it, check for cards, open the channels. Leaves the object configured,
  /// or unconfigured after one message box saying why.
  void Construct();

  bool InitCard();
  int Capture();
  CardStatus QueryCardStatus() const;
  void UpdateSetting();
  void GetCaptureImage(std::vector<IplImage*>* images);
  /// CVessaro::GetChannelImage. Calls for different channels may run at the
  /// same time: each channel has its own scratch, picture figures and
  /// empty-crop flag.
  int GetChannelImage(int channel, IplImage** picture);
  int GetFrameInfo(int channel, VessaroFrameInfo* info) const {
    return configured ? channels.GetFrameInfo(channel, info) : 0;
  }
  int GetPictureFrameInfo(int channel, VessaroFrameInfo* info) const {
    return configured ? channels.GetPictureFrameInfo(channel, info) : 0;
  }
  /// Any thread: reads nothing but the channels' figures (an unconfigured
  /// object's channels never snap, and are UNUSED).
  int WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs, VessaroFrameInfo* info,
                    VessaroWaitCancel* cancel) const {
    return channels.WaitFrameInfo(channel, afterFrameNumber, timeoutMs, info, cancel);
  }
  int GetChannelStatus(int channel, VessaroChannelStatus* status) const {
    return channels.GetChannelStatus(channel, status);
  }

 private:
  /// Opens channels 0 to channelCount - 1 from the module-wide settings.
  void SetDispDesc();
  /// The channels pictures are made of: those opened that have settings.
  int PictureChannelCount() const;
  void ReportEmptyCrop(int index, const ChannelSetting& setting, int width, int height);

  /// Counts this object among the live ones from before it reads its
  /// settings until it is gone, so that the settings folder stays put.
  vessaro::boundary::LiveCaptureObject live;
  // Declared before the channels so that it is given back after the cards
  // are closed.
  vessaro::LiveObjectClaim claim;
  /// The four channel records, each with its own frame lock (the live
  /// object's, not the settings': only the object that holds the claim has
  /// cards), and the capture state: channels.status() is the object's
  /// `status`, the one place it is kept.
  vessaro::CardChannels channels;
  /// True once the settings file was opened and the channels set up; an
  /// unconfigured object holds no card and no claim.
  bool configured = false;
  /// Channels whose crop margins leave nothing of the picture and have been
  /// reported since the settings were last loaded (one box per channel).
  std::array<bool, vessaro::CardChannels::kMaxChannels> emptyCropReported{};
  /// The frame snapshot and turning memory GetCaptureImage reuses.
  vessaro::PipelineScratch pipelineScratch;
  /// The same for GetChannelImage, one per channel, so that calls for
  /// different channels can run at the same time.
  std::array<vessaro::PipelineScratch, vessaro::CardChannels::kMaxChannels> channelScratch;
};
