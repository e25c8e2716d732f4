// SPDX-License-Identifier: LGPL-2.1-or-later
// What vessaro-serve needs from a capture object: start it, reload its
// settings, wait for a channel's frames, take a channel's picture and tell
// its health. Implemented over the project's generation adapter for either
// generation (HostCapture.cpp); the server's logic sees only this.
//
// Channels are the pictures the server serves, numbered from 0 here (from 1
// in everything the user reads): generation 2's channels in use, or
// generation 1's stitched picture as channel 0.
//
// Threads: the main thread opens the object and hands it to the capture's
// host thread (CaptureService), which calls Start, Reload, ChannelCount and
// Figures and destroys it; each channel's feed thread calls WaitFrame and
// TakePicture for its own channel only. The adapter keeps the library's
// rules between them (a picture call never runs during a reload).
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include <vessaro/FrameInfo.h>
#include <vessaro/WaitCancel.h>

#include "SettingsRule.h"

namespace vessaro::serve {

/// The most channels a capture serves (the library's four cards).
constexpr int kMaxChannels = 4;

/// One channel's health and figures as the server shows them. A plain record.
struct ChannelFigures {
  /// The library's GetChannelStatus (generation 1: the worst state of its
  /// cameras, their devices joined, the first camera's rate).
  VessaroChannelStatus status{};
  /// The library's GetFrameInfo (generation 1: the first camera's frames,
  /// whose frames pace the stitched picture, with every camera's lost frames).
  VessaroFrameInfo frame{-1, 0, 0, 0};
};

/// A picture to encode, borrowed from the capture: 8-bit rows of 1 (grey) or
/// 3 (B, G, R) samples per pixel.
struct PictureView {
  const unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  int samples = 0;   ///< 1 or 3
  int rowBytes = 0;  ///< from one row's start to the next
};

class Capture {
 public:
  /// Stops snapping when it runs, then frees the capture object (which closes
  /// the cards). Thread: the host thread, after every feed thread ended.
  virtual ~Capture() = default;

  /// The library's InitCard, then Capture to start snapping. Thread: host.
  virtual void Start() = 0;
  /// The library's UpdateSetting: reloads the settings file and restarts
  /// snapping; waits for a picture call in flight first. Thread: host.
  virtual void Reload() = 0;
  /// The channels served now (0 when the object is unconfigured). Thread: host.
  virtual int ChannelCount() = 0;
  /// The figures of `channel`; false for a channel not served. Thread: host.
  virtual bool Figures(int channel, ChannelFigures& figures) = 0;

  /// The library's WaitFrameInfo on the frames that pace `channel`.
  /// Thread: `channel`'s feed thread.
  virtual int WaitFrame(int channel, int64_t afterFrameNumber, int timeoutMs,
                        VessaroFrameInfo* info, VessaroWaitCancel* cancel) = 0;
  /// The newest picture of `channel` into `picture`, valid until the next
  /// TakePicture of the channel or a Reload, and the figures of the frame it
  /// holds (GetPictureFrameInfo). False when the channel gives none (not in
  /// use, no frame buffer, a format other than 8-bit grey or B, G, R).
  /// Thread: `channel`'s feed thread.
  virtual bool TakePicture(int channel, PictureView& picture, VessaroFrameInfo& info) = 0;
};

/// The frame rate the cards run at, for a stream's description: their
/// standard's 25/1 (PAL), or the simulator's own rate (0/1 when its frames
/// come only on request). Thread: any.
void NominalFrameRate(int& numerator, int& denominator);

/// Opens the capture of generation `generation` (1 or 2) through the
/// project's adapter (host/), with the settings folder `choice` found by
/// the settings rule (null: the adapter applies the rule): it reads its
/// settings and opens the cards, stopped. Null, with `problem` for the user,
/// when the folder cannot be put in force (or the other generation holds the
/// cards). The caller owns it and may hand it to one other thread.
std::unique_ptr<Capture> OpenCapture(int generation, const host::SettingsChoice* choice,
                                     std::string& problem);

}  // namespace vessaro::serve
