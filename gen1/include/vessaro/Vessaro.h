// SPDX-License-Identifier: LGPL-2.1-or-later
// Vessaro generation 1: live pictures of up to four cameras on frame-grabber
// cards, stitched side by side into one 8-bit OpenCV picture.
//
// Host order: construct; InitCard; Capture (starts snapping); MergeImage or
// GetSeparateImage as often as pictures are wanted; Capture (stops); destroy.
// UpdateSetting may come at any time after InitCard.
//
// Settings live in "CardSetting.ini" in the settings folder: beside the host
// executable (the main module of the process) unless VESSARO_SETTINGS_DIR or
// VessaroSetSettingsFolder (<vessaro/SettingsFolder.h>) chose another.
// Construction creates the file with the defaults when it is missing.
// GetCardParam and SetCardParam read and write that file.
//
// Threads: every call comes from the host's thread, one call at a time per
// object. The card SDK fills the frame buffers on a snap thread of its own.
// Problems are reported once, where they happen, through the message handler
// (<vessaro/MessageHandler.h>); nothing is thrown.
#pragma once

#include <stdint.h>

#include <memory>

#include <opencv2/core/core_c.h>

#include <vessaro/CardStatus.h>
#include <vessaro/Export.h>
#include <vessaro/FrameInfo.h>
#include <vessaro/MessageHandler.h>
#include <vessaro/SettingsFolder.h>
#include <vessaro/WaitCancel.h>

/// The generation-1 settings: nineteen signed 32-bit fields with fixed
/// defaults. A plain record; owns nothing.
class VESSARO_API CardParam {
 public:
  /// Every field takes its default.
  CardParam();
  CardParam(const CardParam& other);
  CardParam& operator=(const CardParam& other);
  ~CardParam();

  int32_t cameraCount;    ///< cameras connected, channels 0..cameraCount-1 are used (1 to 4); 2
  int32_t crystalSelect;  ///< crystal oscillator selection handed to every card; 1
  /// Seam widths in pixels: [0] left of camera 1, [1] between cameras 1 and 2,
  /// [2] between 2 and 3, [3] between 3 and 4, [4] right of camera 4. [0] and
  /// [4] have no entry in the file. All 0.
  int32_t mergeWidth[5];
  int32_t width;            ///< width of every camera picture in pixels; 400
  int32_t height;           ///< height of every camera picture in pixels; 300
  int32_t videoFormat;      ///< tagVIDEO_FORMAT code of every channel; 5 (8-bit grey)
  int32_t brightness[4];    ///< per camera; the card gets the low 8 bits; 128
  int32_t contrast[4];      ///< per camera; the card gets the low 8 bits; 128
  int32_t rotateDirection;  ///< 0 unturned, 1 quarter turn clockwise, other anticlockwise; 0
};

/// Fills `param` from "CardSetting.ini" in the settings folder: each of
/// the seventeen entries present and holding a whole number lands in its
/// field; other fields keep their values. Nothing is checked or limited.
///
/// Returns 1 when the file was read, or is missing (nothing changes then).
/// Returns 0, with the record untouched, when the settings file object cannot
/// be made, when the file is there but cannot be read (a folder, a FIFO, a
/// socket or a device in its place, no permission, NUL bytes in it), or when
/// there is no settings folder (the host executable's folder cannot be told,
/// no /proc; or VESSARO_SETTINGS_DIR names no existing folder). Only regular files
/// are opened, without blocking: a FIFO never makes the call wait.
///
/// Messages: none for a file that is read or missing (entries that hold no
/// whole number are left to the capture object, which reports them when it
/// loads). A file that cannot be read is told once per run through the
/// message handler (caption "Settings warning"), naming the file and why;
/// later loads of the same file with the same problem, by this function or
/// by the capture object, say nothing more, until the file has been read in
/// between or the reason changes. Thread: any.
VESSARO_API int GetCardParam(CardParam& param);

/// Stores the seventeen entries of `param` in "CardSetting.ini" in the
/// settings folder, keeping the file's other sections, keys and comments,
/// through a temporary file that replaces the old one once complete.
///
/// Returns 1 only when the new contents are on disk (or the file held them
/// already). Returns 0 when the settings file object cannot be made, or when
/// the file could not be written: full disk, a folder that cannot be
/// written, a folder or another file that is not a regular file in its
/// place, a file that cannot be read, or no settings folder (as for
/// GetCardParam). A file that was there is then left as it was (none is
/// created), and every failed call shows one box (caption "Settings
/// warning") naming the file and why: the folder, when it is missing or
/// cannot be written. Thread: any.
VESSARO_API int SetCardParam(const CardParam& param);

/// The generation-1 capture object. Owns the card channels, their frame
/// buffers and card handles from construction until destruction. Not
/// copyable: two objects must never share the same cards (copying would
/// close them and free their buffers twice).
///
/// Threads: every member is called on the host's thread, one call at a time.
/// The card SDK calls the library back on its own snap thread while snapping
/// runs; that callback writes a camera's frame buffer under the camera's lock.
///
/// Settings that the library corrects or cannot use are told to the user
/// once, through the message handler (caption "Settings warning"), when they
/// are loaded (construction and UpdateSetting), never at every picture:
///  - a camera count outside 0 to 4 is used as 0 or 4;
///  - a video format outside 0 to 6 or a picture size outside 1 to 4096
///    pixels a side leaves the channels without frame buffers (they show
///    black) and MergeImage without a picture when the size is the cause;
///  - seam widths that would make a camera read columns outside its picture,
///    or write outside the stitched picture (negative seams, seams too wide
///    for the pictures), are clipped: those columns are left out, the rest is
///    stitched as set;
///  - a stitched width of 0 or less (or no camera at all) gives no picture,
///    and so does one more than twice the cameras side by side (negative
///    seams that only add empty columns).
/// The stitching check uses the 2-3 seam as InitCard sums it.
///
/// Nothing is thrown: a call that cannot finish (no memory for a picture)
/// shows a box captioned "Error" saying which call and why, and returns
/// (null for pictures).
class VESSARO_API Vessaro {
 public:
  /// Loads "CardSetting.ini" in the settings folder; when it is missing,
  /// creates it with the defaults and goes on with them. Entries that hold no
  /// whole number keep their default and are reported. A file that cannot be
  /// read (see GetCardParam: a folder, a FIFO, ...) is told once per run and
  /// never overwritten; the object goes on with the defaults. When there is
  /// no settings folder (no /proc to find the executable by, or
  /// VESSARO_SETTINGS_DIR naming no folder), nothing is read or written
  /// anywhere, with one box saying why, and the defaults are used. The
  /// settings folder stays the same while the object lives. Shows one box
  /// captioned "Error message" with the SDK's text for code -8 when no card
  /// is present, and goes on. Opens channels 0 to cameraCount - 1 (a card
  /// that fails to open gets a box captioned "Error"). Stopped; nothing is
  /// programmed yet.
  Vessaro();
  /// Stops snapping if it still runs (waiting for a callback in flight), then
  /// closes the cards in use, then frees every frame buffer (also those kept
  /// from before an UpdateSetting) and the turning scratch arrays. Headers
  /// from GetSeparateImage must not be used afterwards.
  ~Vessaro();
  Vessaro(const Vessaro&) = delete;
  Vessaro& operator=(const Vessaro&) = delete;

  /// Programs every channel in use from the settings. Makes the stitching
  /// ready too: when turning is on, the turning scratch arrays (the earlier
  /// ones are freed), and the 2-3 seam taken as the loaded 2-3 seam plus the
  /// 1-2 seam. Calling it again changes nothing more: the sum is always
  /// formed from the seams as loaded, never added up twice, and the file
  /// keeps the single seams. Always true.
  bool InitCard();
  /// Toggles snapping of every channel in use; returns the new status (0 or
  /// 3). A card that fails to start gets a box captioned "Error". The status
  /// is CardCapturing when at least one card started, or when no camera is
  /// in use; when every card in use fails to start, nothing snaps, the
  /// status stays CardStopped and Capture returns 0 (the next call tries to
  /// start again). Starting sets every camera's frame counters to 0.
  int Capture();
  /// The capture state; changes nothing.
  CardStatus QueryCardStatus();
  /// Stops snapping if it runs, reloads "CardSetting.ini" (not created when
  /// missing), closes the cards and opens and programs them again with the
  /// new settings (InitCard), and restarts snapping if it had been running.
  /// A camera keeps its frame buffer when the new picture size and format
  /// need as many bytes as before (the buffer is cleared to black), so
  /// headers from GetSeparateImage go on showing that camera. Otherwise the
  /// camera gets another buffer; the old one stays allocated until
  /// destruction, so earlier headers stay safe to read. A buffer so kept
  /// serves again the next channel that needs one of its size, this camera
  /// or another, whose frames an earlier header then shows: take new headers
  /// after UpdateSetting. Repeated calls with unchanged settings use no more
  /// memory.
  void UpdateSetting();

  /// One stitched 8-bit grey picture of the cameras opened (channels 0 to
  /// cameraCount - 1), side by side, each turned a quarter turn first when
  /// rotateDirection is not 0 (1 clockwise, any other value anticlockwise).
  /// Unturned: n*W - m[2] columns (m[2] the 2-3 seam plus the 1-2 seam once
  /// InitCard ran) by H rows, row step raised to a multiple of 4; turned:
  /// n*H - m[2] columns by W rows. Columns no camera covers are 0.
  ///
  /// The picture is new and the caller's: release it with cvReleaseImage. It
  /// is stored through `image` (whatever that held is overwritten, not
  /// released) and returned. Returns null, and stores null, when the
  /// settings give no picture (stitched width 0 or less or more than twice
  /// the cameras side by side, no camera, picture size out of range). Settings outside the limits
  /// of the layout are clipped (see the class notes); nothing is read or written outside a buffer.
  /// Turning works also before InitCard or after the camera count grew. A turned camera picture has
  /// the bytes of OpenCV's cvGetQuadrangleSubPix with the turning matrix (0, s, W/2; -s, 0, H/2),
  /// s = 1 clockwise and -1 anticlockwise (bilinear, border replicated).
  ///
  /// Each camera's frame is copied under its lock, so a picture never mixes
  /// two frames of a camera; the camera's next frame waits for that copy
  /// only (turning and grey conversion work on the copy). Cameras
  /// whose format has more than 8 bits per pixel (the frames arrive as 24-bit
  /// B, G, R) are stitched from the grey value of each pixel (OpenCV's
  /// BGR-to-grey weights). A camera without a frame buffer contributes zeros.
  IplImage* MergeImage(IplImage** image);

  /// Entries 0..n-1 of `images` (n the cameras opened; the array must have
  /// room for them) receive new image headers laid over the cameras' live
  /// frame buffers: W x H, 8-bit, 1 channel with row step W for the 8-bit
  /// formats; 3 channels (B, G, R) with row step 3W for formats above 8 bits.
  /// A camera without a frame buffer gets null. Earlier entries are
  /// overwritten, not released; later entries are not touched. The caller
  /// owns the headers (cvReleaseImageHeader), never the pixels. The pixels
  /// are the live buffer, read without the camera's lock: they change
  /// whenever a frame arrives, and a read during a conversion may see parts
  /// of two frames (use MergeImage for a consistent picture). They stay
  /// valid until the object is destroyed.
  void GetSeparateImage(IplImage** images);

  /// The channel's figures now: see <vessaro/FrameInfo.h>.
  int GetFrameInfo(int channel, VessaroFrameInfo* info);
  /// The figures of the frame that the last MergeImage took from camera
  /// `channel`, noted under the camera's lock while it copied that frame, so
  /// they are those of the frame the picture holds; the counters are as they
  /// stood then. frameNumber is -1 (the rest 0) when the last MergeImage took
  /// nothing from the camera (no picture, no frame buffer, no columns in the
  /// picture) or before the first. GetSeparateImage takes no frame (its
  /// headers show the live buffer) and changes nothing here. Returns 1, or 0
  /// with `info` untouched for a camera not in use or a null `info`. Host's
  /// thread; takes no lock.
  int GetPictureFrameInfo(int channel, VessaroFrameInfo* info);
  /// Waits for the channel's next frame: see <vessaro/FrameInfo.h>.
  int WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs, VessaroFrameInfo* info);
  /// The same wait, ended early by `cancel`: see <vessaro/FrameInfo.h>.
  int WaitFrameInfo(int channel, int64_t afterFrameNumber, int timeoutMs, VessaroFrameInfo* info,
                    VessaroWaitCancel* cancel);
  /// The channel's health: see <vessaro/FrameInfo.h>.
  int GetChannelStatus(int channel, VessaroChannelStatus* status);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;  ///< the object's state; owned
};
