// Vessaro generation 2: live pictures of up to four cameras on frame-grabber
// cards, one picture per channel, each turned and cropped by its own settings.
//
// Host order: construct; InitCard; Capture (starts snapping); GetCaptureImage
// as often as pictures are wanted; Capture (stops); destroy. UpdateSetting may
// come at any time after construction.
//
// Settings are read (never written) from "CardConfig.xml" beside the host
// executable (the main module of the process) into settings shared by the
// whole library: one capture object at a time per process.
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
#include <vessaro/MessageHandler.h>

/// The turn applied to a channel's picture before it is cropped.
enum tagRotateType : int32_t {
  ROTATE_CW90 = 0,   ///< quarter turn clockwise; width and height swap
  ROTATE_CCW90 = 1,  ///< quarter turn counter-clockwise; width and height swap
  ROTATE_180 = 2,    ///< half turn
  ROTATE_NONE = 3    ///< not turned
};

/// The settings of one channel, from the channel's Capture element.
struct ChannelSetting {
  int32_t width;       ///< ImageSize "width": capture width in pixels
  int32_t height;      ///< ImageSize "height"
  int32_t brightness;  ///< ImageParam "brightness"; the card gets the low 8 bits
  int32_t contrast;    ///< ImageParam "contrast"
  int32_t hue;         ///< ImageParam "hue"
  int32_t saturation;  ///< ImageParam "saturation"
  int32_t cropLeft;    ///< Crop "left": pixels cut from the left of the turned picture
  int32_t cropRight;   ///< Crop "right"
  int32_t cropTop;     ///< Crop "top"
  int32_t cropBottom;  ///< Crop "bottom"
  tagRotateType rotate;  ///< Rotate text
};

/// The generation-2 capture object. Owns its channels' card handles and frame
/// buffers. Not copyable: two objects must never share the same cards.
class VESSARO_API CVessaro {
 public:
  /// Opens "CardConfig.xml" beside the host executable and loads it, warns
  /// when no card is present, opens every channel. When the file cannot be
  /// opened, or another CVessaro is alive in the process, it reports that and
  /// stays unconfigured (see UpdateSetting).
  CVessaro();
  /// Stops snapping if it still runs, closes the cards, frees the buffers.
  ~CVessaro();
  CVessaro(const CVessaro&) = delete;
  CVessaro& operator=(const CVessaro&) = delete;

  /// Programs every channel from the settings. Always true; does nothing
  /// while unconfigured.
  bool InitCard();
  /// Toggles snapping of every channel; returns the new status (0 or 3).
  /// Unconfigured: does nothing and returns CardStopped.
  int Capture();
  /// The capture state (CardStopped while unconfigured); changes nothing.
  CardStatus QueryCardStatus();
  /// Stops snapping if it runs, reloads the settings file, reopens and
  /// reprograms the channels, and restarts snapping if it had been running.
  /// Unconfigured: tries to open the file again and, when that works,
  /// finishes the construction that failed.
  void UpdateSetting();

  /// Releases every picture `images` holds (cvReleaseImage), empties it, and
  /// appends one new picture per channel in channel order: the channel's
  /// current frame, turned by its `rotate` and cut by its crop margins. The
  /// pictures are the caller's; the next call with the same vector releases
  /// them. 8-bit formats give 1 channel, all others 3 (B, G, R).
  void GetCaptureImage(std::vector<IplImage*>* images);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;  ///< the object's state; owned
};
