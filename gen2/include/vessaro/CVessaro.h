// SPDX-License-Identifier: LGPL-2.1-or-later
// Vessaro generation 2: live pictures of up to four cameras on frame-grabber
// cards, one picture per channel, each turned and cropped by its own settings.
//
// Host order: construct; InitCard; Capture (starts snapping); GetCaptureImage
// as often as pictures are wanted; Capture (stops); destroy. UpdateSetting may
// come at any time after construction.
//
// Settings are read (never written) from "CardConfig.xml" in the settings
// folder, beside the host executable (the main module of the process) unless
// VESSARO_SETTINGS_DIR or VessaroSetSettingsFolder (<vessaro/SettingsFolder.h>)
// chose another, into settings shared by the whole library: one capture
// object at a time per process.
//
// Threads: every call comes from the host's thread, one call at a time per
// object. The card SDK fills the frame buffers on a snap thread of its own.
// Problems are reported once, where they happen, through the message handler
// (<vessaro/MessageHandler.h>); nothing is thrown.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include <opencv2/core/core_c.h>

#include <vessaro/CardStatus.h>
#include <vessaro/Export.h>
#include <vessaro/FrameInfo.h>
#include <vessaro/MessageHandler.h>
#include <vessaro/SettingsFolder.h>
#include <vessaro/WaitCancel.h>

/// The turn applied to a channel's picture before it is cropped.
enum tagRotateType : int32_t {
  ROTATE_CW90 = 0,   ///< quarter turn clockwise; width and height swap
  ROTATE_CCW90 = 1,  ///< quarter turn counter-clockwise; width and height swap
  ROTATE_180 = 2,    ///< half turn
  ROTATE_NONE = 3    ///< not turned
};

/// The settings of one channel, from the channel's Capture element.
struct ChannelSetting {
  int32_t width;         ///< ImageSize "width": capture width in pixels
  int32_t height;        ///< ImageSize "height"
  int32_t brightness;    ///< ImageParam "brightness"; the card gets the low 8 bits
  int32_t contrast;      ///< ImageParam "contrast"
  int32_t hue;           ///< ImageParam "hue"
  int32_t saturation;    ///< ImageParam "saturation"
  int32_t cropLeft;      ///< Crop "left": pixels cut from the left of the turned picture
  int32_t cropRight;     ///< Crop "right"
  int32_t cropTop;       ///< Crop "top"
  int32_t cropBottom;    ///< Crop "bottom"
  tagRotateType rotate;  ///< Rotate text
};

/// The generation-2 capture object. Owns its channels' card handles and frame
/// buffers. Not copyable: two objects must never share the same cards.
///
/// Messages: problems go to the message handler as one box each, where they
/// happen, with the caption "Error message" at construction (settings file,
/// card count, a second object), "Settings warning" for settings the library
/// had to correct, and "Error" for a failure inside a call (OpenCV refusing a
/// picture, no memory) and for a card that fails to open or to start (one
/// box per card, naming its channel and card, until the channel is opened
/// again by UpdateSetting); the call then returns normally. Channels are
/// numbered from 1 in every message.
///
/// Unconfigured object: when the settings file cannot be opened, or another
/// object holds the cards, the object opens no channel and holds nothing.
/// Then QueryCardStatus gives CardStopped, InitCard returns true and does
/// nothing, Capture does nothing and returns CardStopped, GetCaptureImage
/// releases and empties the vector, destruction closes nothing, and
/// UpdateSetting tries the construction again.
class VESSARO_API CVessaro {
 public:
  /// Opens "CardConfig.xml" in the settings folder (the path is that folder
  /// followed by "//CardConfig.xml", any length; messages print it with one
  /// separator) and loads it,
  /// shows the box for code -8 when no card is present and goes on, opens
  /// every channel in use and leaves the object stopped. Refused, with a box
  /// saying so, while another CVessaro of the process is configured: the
  /// settings are shared by the whole library, so one object at a time holds
  /// the cards; the other keeps them. When the
  /// file cannot be opened the box shows the SDK's text for code -27 and, on
  /// a second line, which file and why: missing, not well-formed, or not a
  /// regular file (a FIFO, socket, device or folder in its place is refused
  /// at once, never waited on), or not to be found because there is no
  /// settings folder (the host executable's folder cannot be told, no /proc;
  /// or VESSARO_SETTINGS_DIR names no existing folder; no other folder is
  /// tried). Either way the object stays unconfigured. The settings folder
  /// stays the same while the object lives, configured or not.
  /// Thread: the host's.
  CVessaro();
  /// Stops snapping if it still runs (waiting for the callbacks in flight),
  /// closes the cards in use, then frees the frame buffers; after that a new
  /// object can be configured. Thread: the host's.
  ~CVessaro();
  CVessaro(const CVessaro&) = delete;
  CVessaro& operator=(const CVessaro&) = delete;

  /// Programs every channel in use from the settings. Always true.
  /// Unconfigured: does nothing. Thread: the host's.
  bool InitCard();
  /// Toggles snapping of every channel in use; returns the new status
  /// (CardCapturing 3 or CardStopped 0). The status is CardCapturing when at
  /// least one card started, or when no channel is in use; when every card
  /// in use fails to start (each told in an "Error" box), nothing snaps and
  /// the status stays CardStopped (the next call tries to start again).
  /// Starting sets every channel's frame counters to 0. Unconfigured: does
  /// nothing and returns CardStopped. Thread: the host's.
  int Capture();
  /// The capture state (CardStopped while unconfigured); changes nothing.
  /// Thread: the host's.
  CardStatus QueryCardStatus();
  /// Stops snapping if it runs, reloads "CardConfig.xml" (taking the file's
  /// current contents when it changed; when they cannot be read, the earlier
  /// settings stay, with a box saying so), closes the cards and opens them
  /// again, programs them and restarts snapping if it had been running. A
  /// channel whose size and format are unchanged keeps its frame buffer
  /// (cleared); others get a new one and the old one is freed, so repeated
  /// calls do not grow memory. A channel the new settings no longer use is
  /// closed but keeps its frame buffer until destruction or until it is used
  /// again. Unconfigured: tries the construction again
  /// and, when it succeeds, also programs the cards (the object stays
  /// stopped); when it fails, shows the same box as the constructor.
  /// Must not run while GetCaptureImage runs. Thread: the host's.
  void UpdateSetting();

  /// Fills `images` with one picture per channel in channel order, stopping
  /// at a channel without frame buffer (a format or size the library
  /// refused). The pictures `images` held are the library's again: a picture
  /// at channel i's place that already has the size and format of channel
  /// i's new picture (an image made by cvCreateImage, no region of interest)
  /// is filled anew in place and handed back; every other one is released
  /// (cvReleaseImage; null elements are passed over). So a host that hands
  /// the same vector back gets its pictures refilled without any new memory;
  /// a host that releases its pictures after each call costs about the same,
  /// because the library has the allocator keep them in its heap
  /// (docs/performance.md; VESSARO_MALLOC_TUNING=0 turns that off). A picture
  /// the host wants to keep it takes out of the vector (or replaces by null)
  /// first. Each picture is the channel's newest
  /// frame (all zero before the first), copied under the channel's lock,
  /// turned by its `rotate` (a value outside 0 to 3 turns nothing) and then
  /// cut by its crop margins on the turned picture. The turns give the bytes
  /// of OpenCV's cvGetQuadrangleSubPix with the turning matrix (bilinear,
  /// border replicated). Unsigned 8-bit pixels: 1 channel (grey) for the
  /// 8-bit formats, 3 (B, G, R) for all others, 15-, 16- and 32-bit formats
  /// included, as the card converts them. Crop: negative margins count as
  /// 0; the picture is cut whenever the margins make it narrower or lower
  /// (margins on one axis alone cut that axis); margins that leave no pixel
  /// leave it uncropped, with one "Settings warning" box per channel until
  /// the settings are loaded again. The pictures are the caller's until the
  /// next call with the same vector. A null `images` does nothing.
  /// Unconfigured: only releases and empties. Thread: the host's, one call
  /// at a time per object.
  void GetCaptureImage(std::vector<IplImage*>* images);

  /// The channel's figures now: see <vessaro/FrameInfo.h>.
  int GetFrameInfo(int channel, VessaroFrameInfo* info);
  /// The figures of the frame that the last picture of channel `channel`
  /// took: the last GetCaptureImage, or a GetChannelImage of this channel
  /// after it, whichever came last. Noted under the channel's lock while the
  /// frame was copied, so they are those of the frame the picture holds; the
  /// counters are as they stood then. frameNumber is -1 (the rest 0) when the
  /// last GetCaptureImage gave no picture of the channel, or before the
  /// first picture. GetChannelImage changes only its own channel's figures
  /// (the others keep those of their last picture), and a call that returns
  /// 0, like GetCaptureImage with a null vector, changes nothing here.
  /// Returns 1, or 0 with `info` untouched for a channel not in use or a
  /// null `info`. Thread: the host's, or the thread that takes the channel's
  /// pictures with GetChannelImage; takes no lock.
  int GetPictureFrameInfo(int channel, VessaroFrameInfo* info);
  /// Waits for the channel's next frame: see <vessaro/FrameInfo.h>.
  int WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs, VessaroFrameInfo* info);
  /// The same wait, ended early by `cancel`: see <vessaro/FrameInfo.h>.
  int WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs, VessaroFrameInfo* info,
                    VessaroWaitCancel* cancel);
  /// The channel's health: see <vessaro/FrameInfo.h>.
  int GetChannelStatus(int channel, VessaroChannelStatus* status);
  /// Channel `channel`'s picture (from 0), byte for byte the one
  /// GetCaptureImage would hand out for it now: its newest frame copied under
  /// its lock, turned and cropped by its settings, the same empty-crop box.
  /// Stored through `picture`: when `*picture` already has the right size,
  /// depth, channels and row step (an image of cvCreateImage, no region of
  /// interest), it is refilled in place and no new picture is made;
  /// otherwise it is released (a null `*picture` is passed over) and
  /// replaced by a new picture. Either way the picture is the caller's, to
  /// hand back to the next call or to release with cvReleaseImage. Returns 1,
  /// or 0 for a channel not in use (outside 0 to the channel count - 1, every
  /// channel while unconfigured), a channel without frame buffer or a null
  /// `picture`, leaving `*picture` and the figures as they were. Should
  /// memory run out (for a new picture, or the turning memory of a channel's
  /// first turned picture), one "Error" box says so, `*picture` is null (the
  /// earlier one released) and 0 is returned.
  /// GetPictureFrameInfo(channel) then describes the picture; the other
  /// channels' figures stay those of their own last pictures.
  /// Thread: the host's. Calls for different channels may also run at the
  /// same time, each channel's from one thread (a host serving each camera
  /// from a thread of its own), as long as no other call of the object runs
  /// but GetFrameInfo, WaitFrameInfo and GetChannelStatus.
  int GetChannelImage(int channel, IplImage** picture);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;  ///< the object's state; owned
};
