// The per-channel picture pipeline of CVessaro::GetCaptureImage: a snapshot
// of a channel's frame buffer taken under the channel's lock, turned by the
// channel's `rotate` setting and cut by its crop margins.
//
// Threads: the host's thread, while the snap thread may be converting a new
// frame into the same buffer; only CopyFrame takes the channel's lock, and
// only for the copy. Nothing here calls the message handler.
#pragma once

#include <memory>

#include <opencv2/core/core_c.h>

#include <vessaro/CVessaro.h>

#include "Picture.h"

namespace vessaro {

class CardChannels;
struct CardChannel;

/// A new, unfilled 8-bit picture of the channel's width and height with the
/// channel count of its converted frames (CardChannel::convertedChannels: 1
/// for the 8-bit formats, 3 (B, G, R) for all others, the 15-, 16- and 32-bit
/// included). Null when the channel has no frame buffer or its buffer is too
/// small for such a picture, so the caller never reads outside it.
ImagePtr CreatePicture(const CardChannel& channel);

/// Copies channel `index`'s frame buffer into `picture` (made by
/// CreatePicture for that channel) while holding the channel's frame lock;
/// nothing else happens under the lock but noting the frame's figures as the
/// picture's (CardChannels::LockFrameForPicture). The frame buffer's rows are packed
/// (width x channels bytes); one block copy when the picture's rows are too,
/// row by row when OpenCV padded them to 4 bytes.
void CopyFrame(CardChannels& channels, int index, IplImage& picture);

/// Turns `picture` in place of the caller's pointer: for the quarter and half
/// turns it is replaced by a new picture sampled with cvGetQuadrangleSubPix
/// (matrix (a, b, W/2; -b, a, H/2), bilinear, border replicated) and the old
/// one released. ROTATE_NONE and any value outside 0 to 3 leave it as it is.
void RotateImage(ImagePtr& picture, tagRotateType rotate);

/// The crop rectangle of a turned picture `width` x `height`: negative
/// margins count as 0, and a rectangle the margins would put outside the
/// picture is clipped to it (width or height 0 when nothing is left).
CvRect CropRectangle(const ChannelSetting& setting, int width, int height);

/// Cuts `rect`, clipped to the picture, out of `picture`: the picture is
/// replaced by a new one holding that part and the old one released, but
/// only when the clipped rectangle is both narrower and lower than the
/// picture; otherwise it stays uncropped. Returns false when the clipped
/// rectangle holds no pixel (the picture then stays uncropped), else true.
bool CropImage(ImagePtr& picture, CvRect rect);

}  // namespace vessaro
