// SPDX-License-Identifier: LGPL-2.1-or-later
// A generation's capture as every program of the project hosts it: the
// demos, the GStreamer elements, the Python modules and vessaro-serve. One
// interface, the same for both generations, so a program may choose the
// generation at run time; Generation<Library> (Generation.h) implements it
// once for both, with the traits of each (Generation1.h, Generation2.h).
//
// Threads. A capture has an owner: the thread that opens it, or one thread
// at a time that the program hands it to. The owner makes the control calls
// (Start, Stop, Reload, FrameInfo, PictureFrameInfo, TakePictures, the
// library object itself) and destroys the capture. Any thread may make the
// picture calls of one channel (Format, TakePicture, CopyPicture) at any
// time: those that follow one pacing channel take turns, different channels
// run at once, and a control call waits until the picture calls under way
// have returned. WaitFrame and ChannelStatus never wait for any of these.
// The library reports to its message handler or receiver from inside these
// calls, with the capture's locks held: a handler must not call the capture
// (the library forbids it anyway).
#pragma once

#include <stdint.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core/core_c.h>

#include <vessaro/FrameInfo.h>
#include <vessaro/MessageHandler.h>
#include <vessaro/WaitCancel.h>

#include "SettingsRule.h"

namespace vessaro::host {

/// The picture a channel gives: 8-bit pixels, one channel (grey) or three
/// (B, G, R), rows of `stride()` bytes as cvCreateImage and GStreamer's GRAY8
/// and BGR lay them out.
struct PictureFormat {
  int width = 0;
  int height = 0;
  int channels = 0;

  size_t stride() const { return (static_cast<size_t>(width) * channels + 3) / 4 * 4; }
  size_t size() const { return stride() * static_cast<size_t>(height); }
  /// GStreamer's name of the format: "GRAY8" or "BGR".
  const char* name() const { return channels == 1 ? "GRAY8" : "BGR"; }
  bool operator==(const PictureFormat& other) const {
    return width == other.width && height == other.height && channels == other.channels;
  }
};

/// What a program needs to know of a generation, by name or call; one
/// static value per generation (GenerationTraits<Library>::Info()).
struct GenerationInfo {
  int number;                    ///< 1 or 2
  const char* className;         ///< "Vessaro", "CVessaro"
  const char* moduleName;        ///< the Python module: "vessaro1"
  const char* elementName;       ///< the GStreamer element: "vessaro1src"
  const char* soname;            ///< the library: "libvessaro1.so.1"
  const char* settingsFileName;  ///< "CardSetting.ini", "CardConfig.xml"
  const char* pictureCall;       ///< the call of TakePictures: "MergeImage", "GetCaptureImage"
  const char* formats;           ///< its formats as GStreamer caps: "GRAY8", "{ GRAY8, BGR }"
  /// True: one picture per channel (2); false: one stitched picture of all
  /// the cameras, paced by the first (1).
  bool picturePerChannel;
  /// The library's own C calls (<vessaro/SettingsFolder.h>,
  /// <vessaro/MessageHandler.h>), bound to its version node.
  int (*setSettingsFolder)(const char* folder);
  void (*setMessageHandler)(VessaroMessageHandler handler);
  void (*setMessageReceiver)(VessaroMessageReceiver receiver);
};

/// How a program opens a capture.
struct CaptureOptions {
  /// The explicit settings folder (the rule's first place); empty: the rule
  /// looks further.
  std::string settingsDir;
  /// How the program's user names that folder, for messages: "--settings",
  /// "settings-dir", "settings_dir".
  std::string settingsOption = "--settings";
  /// Who takes the cards, for the other generation's refusal: "vessaro2src
  /// (libvessaro2.so.2)". Static, lives as long as the process.
  const char* holder = "";
  /// The settings folder as the program already chose it by the rule (to
  /// print it first), or null: the capture chooses. Borrowed for the call.
  const SettingsChoice* choice = nullptr;
};

/// Why a capture could not be opened.
struct OpenProblem {
  enum class Kind {
    kNone,
    kOtherGeneration,  ///< the other generation holds the cards of the process
    kNoSettings,       ///< no place of the settings rule holds the settings file
    kFolderRefused,    ///< the library refused the folder (missing, or an object lives)
  };
  Kind kind = Kind::kNone;
  std::string text;  ///< for the user, starting in lower case
};

/// kNoSettings for `choice`, which found nothing: the places it looked
/// (NoSettingsText), the way out with `settingsOption`.
OpenProblem NoSettingsProblem(const SettingsChoice& choice, const char* fileName,
                              const std::string& settingsOption);
/// kFolderRefused for `choice`'s folder, which the library did not take:
/// "--settings /x: it is not an existing folder", or a capture object lives.
OpenProblem RefusedFolderProblem(const SettingsChoice& choice, const std::string& settingsOption);

class Capture {
 public:
  /// Stops snapping, releases the pictures the capture keeps, destroys the
  /// library object (which closes the cards) and gives the cards back.
  /// Thread: the owner's.
  virtual ~Capture() = default;

  virtual const GenerationInfo& generation() const = 0;
  /// The settings folder in force and where the rule found it.
  virtual const SettingsChoice& settings() const = 0;
  /// The settings file the library object read.
  std::filesystem::path settingsFile() const {
    return settings().folder / generation().settingsFileName;
  }

  // --- Control: the owner's thread ------------------------------------------
  /// Programs the cards (InitCard) and starts snapping unless it runs.
  /// True when snapping runs; a card that failed went to the message
  /// handler, and its channel's status says FAILED.
  virtual bool Start() = 0;
  /// Stops snapping if it runs, which ends every WaitFrame at once.
  virtual void Stop() = 0;
  /// Reads the settings file again and takes it over (UpdateSetting):
  /// snapping stops and starts again if it ran; waits end.
  virtual void Reload() = 0;
  virtual bool Capturing() = 0;
  /// GetFrameInfo: the channel's newest frame as it is now. False for a
  /// channel not in use.
  virtual bool FrameInfo(int channel, VessaroFrameInfo& info) = 0;
  /// GetPictureFrameInfo: the frame the last picture of the channel holds.
  virtual bool PictureFrameInfo(int channel, VessaroFrameInfo& info) = 0;
  /// The generation's one picture call (GenerationInfo::pictureCall) into the
  /// caller's vector: generation 1 puts one new stitched picture at index 0
  /// (releasing what was there), generation 2 one picture per channel,
  /// refilling those of the right size in place. The pictures are the
  /// caller's; null for a picture the settings do not give.
  virtual void TakePictures(std::vector<IplImage*>& pictures) = 0;

  // --- Any thread -------------------------------------------------------------
  /// WaitFrameInfo: blocks until `channel` holds a frame numbered above
  /// `afterFrameNumber` (-1: any), `timeoutMs` passes (-1: no limit),
  /// snapping stops, or `cancel` (may be null) is cancelled. True with the
  /// frame's figures; false otherwise, or for a channel that does not snap.
  virtual bool WaitFrame(int channel, int64_t afterFrameNumber, int timeoutMs,
                         VessaroFrameInfo& info, VessaroWaitCancel* cancel) = 0;
  /// GetChannelStatus: the channel's health. False for a channel outside 0
  /// to kChannels - 1.
  virtual bool ChannelStatus(int channel, VessaroChannelStatus& status) = 0;
  /// The channels in use: 0 to the count - 1 (the settings number them
  /// without gaps), also those whose card failed.
  int ChannelsInUse();
  /// The channel whose frames pace `channel`'s pictures: itself, or 0 for
  /// generation 1's stitched picture.
  virtual int PacingChannel(int channel) const = 0;

  /// The size and format of `channel`'s picture (generation 1: the stitched
  /// one, whatever `channel`); false, with `problem` naming what to fix in
  /// the settings, when it gives none. Takes one picture to learn it.
  virtual bool Format(int channel, PictureFormat& format, std::string& problem) = 0;
  /// `channel`'s newest picture into `picture`, which the caller owns before
  /// and after: refilled in place where the generation can (2: the same size
  /// and format, a picture of cvCreateImage), else released and replaced
  /// (1: a new stitched picture each time). `info` gets the figures of the
  /// frame it holds. False, `picture` left as the generation left it (null,
  /// or as it was), when the channel gives none.
  virtual bool TakePicture(int channel, IplImage*& picture, VessaroFrameInfo& info) = 0;
  /// `channel`'s newest picture copied into the caller's `bytes`: `format`
  /// (from Format) rows of `stride` bytes each (at least width × channels).
  /// False, `bytes` untouched, when the channel gives none or the picture no
  /// longer has `format` (the settings changed: ask Format again). One copy
  /// more than TakePicture.
  virtual bool CopyPicture(int channel, const PictureFormat& format, uint8_t* bytes,
                           size_t stride, VessaroFrameInfo& info) = 0;
};

}  // namespace vessaro::host
