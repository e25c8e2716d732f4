// Vessaro generation 1: live pictures of up to four cameras on frame-grabber
// cards, stitched side by side into one 8-bit OpenCV picture.
//
// Host order: construct; InitCard; Capture (starts snapping); MergeImage or
// GetSeparateImage as often as pictures are wanted; Capture (stops); destroy.
// UpdateSetting may come at any time after InitCard.
//
// Settings live in "CardSetting.ini" beside the host executable (the main
// module of the process); construction creates it with the defaults when it
// is missing. GetCardParam and SetCardParam read and write that file.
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
#include <vessaro/MessageHandler.h>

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
  int32_t width;             ///< width of every camera picture in pixels; 400
  int32_t height;            ///< height of every camera picture in pixels; 300
  int32_t videoFormat;       ///< tagVIDEO_FORMAT code of every channel; 5 (8-bit grey)
  int32_t brightness[4];     ///< per camera; the card gets the low 8 bits; 128
  int32_t contrast[4];       ///< per camera; the card gets the low 8 bits; 128
  int32_t rotateDirection;   ///< 0 unturned, 1 quarter turn clockwise, other anticlockwise; 0
};

/// Fills `param` from "CardSetting.ini" beside the host executable: each of
/// the seventeen entries present and holding a whole number lands in its
/// field; other fields keep their values. Nothing is checked or limited.
/// Returns 1, or 0 when the settings file object cannot be made (the record
/// is then untouched). Thread: any; shows no message.
VESSARO_API int GetCardParam(CardParam& param);

/// Stores the seventeen entries of `param` in "CardSetting.ini" beside the
/// host executable, keeping the file's other sections, keys and comments.
/// Returns 1, or 0 when the settings file object cannot be made. A file that
/// cannot be written is reported through the message handler. Thread: any.
VESSARO_API int SetCardParam(const CardParam& param);

/// The generation-1 capture object. Owns the card channels, their frame
/// buffers and card handles from construction until destruction. Not
/// copyable: two objects must never share the same cards.
class VESSARO_API Vessaro {
 public:
  /// Loads the settings (creating the file with the defaults when missing),
  /// warns when no card is present, opens the channels in use. Stopped.
  Vessaro();
  /// Stops snapping if it still runs, closes the cards, frees every buffer.
  /// Headers from GetSeparateImage must not be used afterwards.
  ~Vessaro();
  Vessaro(const Vessaro&) = delete;
  Vessaro& operator=(const Vessaro&) = delete;

  /// Programs every channel in use from the settings. Always true.
  bool InitCard();
  /// Toggles snapping of every channel in use; returns the new status (0 or 3).
  int Capture();
  /// The capture state; changes nothing.
  CardStatus QueryCardStatus();
  /// Stops snapping if it runs, reloads the settings file, reopens and
  /// reprograms the channels, and restarts snapping if it had been running.
  void UpdateSetting();

  /// One stitched 8-bit picture of all cameras, turned a quarter turn first
  /// when the settings say so. The picture is new and the caller's: release
  /// it with cvReleaseImage. It is stored through `image` (whatever that held
  /// is overwritten, not released) and returned. Each camera's frame is read
  /// under its channel lock, so a picture never mixes two frames of a camera.
  /// Returns null (and stores null) when the settings give a stitched width
  /// of 0 or less.
  IplImage* MergeImage(IplImage** image);

  /// Entries 0..cameraCount-1 of `images` receive new image headers laid over
  /// the cameras' live frame buffers (W x H, 1 channel with row step W; 3
  /// channels, B G R, with row step 3W for formats above 8 bits). The caller
  /// owns the headers (cvReleaseImageHeader), never the pixels, which change
  /// as frames arrive and stay valid until the object is destroyed. A channel
  /// without a frame buffer gets null.
  void GetSeparateImage(IplImage** images);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;  ///< the object's state; owned
};
