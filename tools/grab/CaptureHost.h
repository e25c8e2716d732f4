// SPDX-License-Identifier: LGPL-2.1-or-later
// What the capture demos need from a generation: its capture object driven in
// the host order (construct, InitCard, Capture, pictures, Capture, destroy),
// behind one small interface that each generation's adapter implements. The
// demo's logic (GrabRun.h) is shared; only the adapters differ, and each
// program links exactly one of them with its generation's library.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <opencv2/core/core_c.h>

#include <vessaro/FrameInfo.h>

namespace vessaro::grab {

/// One capture object of a generation. Every call on the tool's main thread.
class CaptureHost {
 public:
  /// Destroys the capture object (which closes the cards) after releasing the
  /// pictures still held; the caller stops snapping first.
  virtual ~CaptureHost() = default;

  /// The generation's InitCard.
  virtual void InitCard() = 0;
  /// The generation's Capture: toggles snapping; returns the new status.
  virtual int Capture() = 0;
  /// Releases the pictures of the last fetch, so the next fetch times only
  /// the making of new ones.
  virtual void ReleasePictures() = 0;
  /// The generation's one picture call (MergeImage or GetCaptureImage); the
  /// pictures stay held until the next ReleasePictures.
  virtual void FetchPictures() = 0;

  /// Pictures of the last fetch; picture(i) may be null (no picture given).
  virtual int pictureCount() const = 0;
  virtual const IplImage* picture(int index) const = 0;
  /// Part of the file name of picture `index`: "stitched", "channel1", ... (from 1)
  virtual std::string pictureName(int index) const = 0;
  /// The channel (from 0) whose frame picture `index` holds, or -1 when it
  /// holds a frame of every channel (the stitched picture).
  virtual int pictureChannel(int index) const = 0;

  /// The generation's GetFrameInfo: channel `channel` (from 0) as it is
  /// now. 1, or 0 for a channel not in use.
  virtual int frameInfo(int channel, VessaroFrameInfo* info) = 0;
  /// The generation's GetPictureFrameInfo: the frame the last fetch took
  /// from channel `channel`. 1, or 0 for a channel not in use.
  virtual int pictureFrameInfo(int channel, VessaroFrameInfo* info) = 0;
  /// The generation's WaitFrameInfo: blocks until channel `channel` holds a
  /// frame numbered above `afterFrameNumber` (-1: any), at most `timeoutMs`.
  /// 1, or 0 at the timeout or for a channel that does not snap.
  virtual int waitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs,
                            VessaroFrameInfo* info) = 0;
  /// The generation's GetChannelStatus: state, frame rate and device.
  virtual int channelStatus(int channel, VessaroChannelStatus* status) = 0;

  /// The settings in force, one line for the user; `settingsFile` is the
  /// file the capture object read.
  virtual std::string describeSettings(const std::filesystem::path& settingsFile) const = 0;
};

/// What the shared logic needs to know about a generation.
struct GrabGeneration {
  int number;                       ///< 1 or 2
  const char* toolName;             ///< "vessaro1-grab"
  const char* description;          ///< one line for --help
  const char* settingsFileName;     ///< "CardSetting.ini"
  const char* defaultOutputFolder;  ///< "vessaro1-pictures", in the current folder
  const char* pictureCall;          ///< "MergeImage"
  /// The library's VessaroSetMessageHandler.
  void (*setMessageHandler)(void (*handler)(const char* caption, const char* text));
  /// The library's VessaroSetSettingsFolder: 1 when `folder` is in force.
  int (*setSettingsFolder)(const char* folder);
  /// Constructs the capture object, which reads the settings beside the
  /// program; never null.
  std::unique_ptr<CaptureHost> (*construct)();
};

/// The generation this program is built with; defined by its adapter.
const GrabGeneration& ThisGeneration();

}  // namespace vessaro::grab
