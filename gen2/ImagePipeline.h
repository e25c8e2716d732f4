// SPDX-License-Identifier: LGPL-2.1-or-later
// The per-channel picture pipeline of CVessaro::GetCaptureImage: a snapshot
// of a channel's frame buffer taken under the channel's lock, turned by the
// channel's `rotate` setting and cut by its crop margins, made in one pass
// into the picture handed out.
//
// Threads: the host's thread, while the snap thread may be converting a new
// frame into the same buffer; only CopyFrame takes the channel's lock, and
// only for the copy. Nothing here calls the message handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/core_c.h>

#include <vessaro/CVessaro.h>

#include "Picture.h"
#include "PictureTurn.h"

namespace vessaro {

class CardChannels;
struct CardChannel;

/// Memory the pipeline reuses from call to call, so that a steady stream of
/// calls asks for none: the snapshot of a frame that is turned, and the
/// turning scratch. Owned by the capture object; the host's thread only.
struct PipelineScratch {
  std::vector<uint8_t> snapshot;
  TurnScratch turn;
};

/// Copies the part `window` (it must lie inside the frame) of channel
/// `index`'s frame buffer into `destination` (rows `destinationStep` bytes
/// apart) while holding the channel's frame lock; nothing else happens under
/// the lock but noting the frame's figures as the picture's
/// (CardChannels::LockFrameForPicture). The frame buffer's rows are packed (width x channels bytes,
/// the channels of CardChannel::convertedChannels, which must not be 0): one block copy when the
/// window is whole rows and the destination's rows are packed too, row by row otherwise.
void CopyFrame(CardChannels& channels, int index, CvRect window, uint8_t* destination,
               size_t destinationStep);

/// The crop rectangle of a turned picture `width` x `height`: negative
/// margins count as 0, and a rectangle the margins would put outside the
/// picture is clipped to it (width or height 0 when nothing is left).
CvRect CropRectangle(const ChannelSetting& setting, int width, int height);

/// The part of a turned picture `width` x `height` handed out for the crop
/// rectangle `rect`: `rect` clipped to the picture. A crop happens when the
/// clipped rectangle is narrower or lower than the picture (margins on one
/// axis alone cut that axis). When it holds no pixel the whole picture is
/// handed out and `*nothingLeft` is set; otherwise it is cleared.
CvRect CropWindow(CvRect rect, int width, int height, bool* nothingLeft);

/// True when `picture` can take a new picture of `size` with `channels`
/// 8-bit channels in place: an image of exactly that size, depth, channel
/// count and row step (as cvCreateImage makes it), with no region of
/// interest. The caller's vector holds only pictures the library may
/// release with cvReleaseImage, so one it reuses instead is its to fill.
bool Reusable(const IplImage* picture, CvSize size, int channels);

/// Channel `index`'s finished picture: the snapshot turned by
/// `setting.rotate` (values outside the turns leave it unturned; the bytes
/// are those of cvGetQuadrangleSubPix with the turning matrix, see
/// PictureTurn.h) and cut by its crop margins (CropWindow). Made in
/// `earlier` when Reusable, otherwise in a new picture (`earlier` is then
/// released). Null when the channel has no frame buffer that holds a whole
/// converted frame. `*nothingLeft` as CropWindow sets it.
ImagePtr MakeChannelPicture(CardChannels& channels, int index, const ChannelSetting& setting,
                            ImagePtr earlier, PipelineScratch& scratch, bool* nothingLeft);

}  // namespace vessaro
