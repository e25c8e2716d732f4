// SPDX-License-Identifier: LGPL-2.1-or-later
// The card channel layer: the four channel records of a capture object, the
// opening and programming of the channels in use, and continuous snapping
// with the per-frame callback that fills the frame buffers.
//
// Threads: every member function runs on the host's thread, except
// WaitFrameInfo and GetChannelStatus, which any thread of the host may call
// at any time. The SDK calls SnapThreadCallbackEx on its snap thread while
// snapping runs; it reads the records and writes a frame buffer, with the
// figures of its frame, under that channel's frame lock (each channel owns
// its lock, in its FrameFigures).
//
// The layer is built once; what the two generations do differently is the
// ChannelPolicy each capture object hands in.
//
// Stopping is in one fixed order everywhere, destructor included: stop
// snapping (CGCloseSnapEx returns only once the channel's callback is done
// and none follows), close the cards, then free the frame buffers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vessaro/CardStatus.h>
#include <vessaro/FrameInfo.h>

#include "CardChannel.h"
#include "ChannelLimits.h"

namespace vessaro {

/// How a card that fails to open (BeginCGCard) or start (CGStartSnapEx) is
/// told to the user: a box captioned "Error".
enum class CardFailureBoxes {
  /// One box for every failed call, holding the SDK's error text alone
  /// (generation 1).
  kSdkTextEveryFailure,
  /// One box for each card that fails, naming its channel and card, until
  /// the channel is opened again (generation 2): a card that could not be
  /// opened also fails to start, and is told once.
  kNamedOncePerCard,
};

/// What the generations do differently in the channel layer; each capture
/// object hands its own to CardChannels.
struct ChannelPolicy {
  /// A frame buffer that SetDispDesc replaces is kept until the object goes
  /// (generation 1: picture headers handed out may still point into it), or
  /// freed at once (generation 2 hands out copies).
  bool keepReplacedBuffers = false;
  CardFailureBoxes failureBoxes = CardFailureBoxes::kSdkTextEveryFailure;
};

class CardChannels {
 public:
  static constexpr int kMaxChannels = vessaro::kMaxChannels;
  static constexpr int kMaxFrameSide = vessaro::kMaxFrameSide;

  /// `policy` is the generation's.
  explicit CardChannels(const ChannelPolicy& policy);
  /// Stops snapping, closes the cards in use and frees every frame buffer.
  /// Waits still blocked in other threads end (return 0) without touching
  /// this object's memory (FrameFigures.h).
  ~CardChannels();

  CardChannels(const CardChannels&) = delete;
  CardChannels& operator=(const CardChannels&) = delete;

  /// Opens channels 0 to count - 1 (card numbers from 1) and fills their
  /// records from `programs`. Cards opened by an earlier call are closed
  /// first. A channel keeps its frame buffer when the size is unchanged
  /// (cleared to zero); otherwise it gets a new zeroed one. A count above 4
  /// uses 4 and below 0 uses 0; a format outside the table, a size outside
  /// 1..kMaxFrameSide or a failed allocation leaves the channel without a
  /// buffer. Each such correction is reported once through the message box,
  /// naming the channel from 1. A failed BeginCGCard is reported as the
  /// policy says, and the channel is filled all the same (its state is
  /// FAILED). Every channel opened starts with no frame (kNoFrame); every
  /// wait ends. Then has the allocator keep picture calls of the frames'
  /// bytes in its heap (KeepPicturesInHeap). Snapping must be stopped.
  void SetDispDesc(const ChannelProgram* programs, int count);

  /// Programs every channel in use from its record. A call the card refuses
  /// makes the channel FAILED (GetChannelStatus) and is told to no one, as
  /// programming results always were. Always true.
  bool InitCard();

  /// Toggles snapping of every channel in use; returns the new status. A
  /// channel without frame buffer is never started; a failed start is
  /// reported as the policy says. Starting sets every channel's counters to
  /// 0; stopping ends every wait. When channels are in use but none of them starts, nothing snaps:
  /// their snap registrations are closed and the status stays CardStopped.
  /// With no channel in use the status toggles all the same.
  int Capture();

  /// Stops snapping if it runs. Returns true when it did.
  bool StopSnapping();

  /// Stops snapping, closes the cards in use (EndCGCard) and frees the frame
  /// buffers. The object can be opened again with SetDispDesc.
  void Close();

  CardStatus status() const { return status_; }
  int channelCount() const { return channelCount_; }

  /// How every message names channel `index` (from 0): "Channel 2 (card 2,
  /// /dev/video3)", with the device the card SDK names for the channel's card,
  /// or "Channel 2 (card 2)" when it names none. Host's thread.
  static std::string DescribeChannel(int index);
  CardChannel& channel(int index) { return channels_[index]; }
  const CardChannel& channel(int index) const { return channels_[index]; }

  /// Locks channel `index`'s frame buffer against the snap callback.
  std::unique_lock<std::mutex> LockFrame(int index) const {
    return channels_[index].figures.LockFrame();
  }

  /// LockFrame for a picture call's copy: also notes, under the lock, the
  /// figures of the frame the buffer holds as those of the picture.
  std::unique_lock<std::mutex> LockFrameForPicture(int index);
  /// Starts a picture call: until it locks a channel for its copy, that
  /// channel's picture holds no frame (kNoFrame).
  void ForgetPictureFrames() {
    for (CardChannel& c : channels_) c.figures.ForgetPictureFrame();
  }

  /// Copies the figures of channel `index` as they are now (the frame its
  /// buffer holds, the counters of the run) into `info`. Returns 1, or 0 with
  /// `info` untouched for a channel not in use (outside 0 to
  /// channelCount() - 1) or a null `info`. Host's thread; waits for the snap
  /// thread only while it copies those four words.
  int GetFrameInfo(int index, VessaroFrameInfo* info) const;
  /// As GetFrameInfo, for the frame the last picture call took from channel
  /// `index` (noted by LockFrameForPicture). Host's thread; takes no lock.
  int GetPictureFrameInfo(int index, VessaroFrameInfo* info) const;

  /// Blocks until channel `index` holds a frame numbered above
  /// `afterFrameNumber`, then copies its figures (as GetFrameInfo) into
  /// `info` and returns 1. Returns 0 at the timeout (`timeoutMs` < 0: none),
  /// at once for a channel that is not snapping (not in use, stopped, failed
  /// to start) or a null `info`, and as soon as its snapping ends (Capture,
  /// SetDispDesc, Close, the destructor, or the card's snap ending by
  /// itself), and as soon as `cancel` (may be null) is cancelled. Any
  /// thread; woken by the snap callback or the token, no polling.
  int WaitFrameInfo(int index, int64_t afterFrameNumber, int timeoutMs, VessaroFrameInfo* info,
                    VessaroWaitCancel* cancel = nullptr) const;
  /// The health of channel `index` (0 to kMaxChannels - 1): its state (the
  /// card is asked for its signal while it snaps), the code that made it
  /// FAILED or GONE, its frame rate over about the last second and its
  /// device. Returns 1, or 0 for another index or a null `status`. Any
  /// thread; it never waits for a conversion.
  int GetChannelStatus(int index, VessaroChannelStatus* status) const;

  /// Frame buffers replaced while a picture handed out may still point into
  /// them (policy keepReplacedBuffers); freed with this object. A channel that needs a
  /// buffer of a kept one's size takes it back (cleared), so memory does not
  /// grow with reloads that switch sizes; an old header may then show another
  /// camera, but never freed memory.
  size_t retiredBufferCount() const { return retiredBuffers_.size(); }

  /// The SDK's snap callback; `info->context` is the channel's record. Notes
  /// the frame's arrival time, converts the frame under the channel's lock and
  /// records its figures there: a converted frame becomes the buffer's frame
  /// and counts as converted; a frame whose static memory cannot be locked
  /// counts as lost, and so does every number skipped since the last frame.
  /// The end-of-snap callback (slotIndex CG_SNAP_END, frameNumber the cause)
  /// makes the channel GONE or FAILED, ends its waits and tells the user
  /// once, naming the channel, its card and device, and what to do. A notice
  /// (CG_SNAP_NOTICE: the card mended a fault and snaps on) is one "Warning"
  /// box naming the channel, its card and device, and the SDK's text; the
  /// SDK limits how often they come. Other negative slots are ignored.
  /// Thread: the SDK's snap thread. Returns 1.
  static int SnapThreadCallbackEx(tagSANP_INFO* info);

 private:
  void OpenChannel(int index, const ChannelProgram& program);
  void PrepareFrameBuffer(CardChannel& channel, const ChannelProgram& program);
  void CloseCards();
  /// Shows the box for a failed open or start of channel `index`'s card
  /// (`what`: "could not be opened", "did not start"), as the policy says.
  void ReportCardFailure(int index, const char* what, int result);
  /// The end of channel `c`'s snap with `cause` and the card's `reason`
  /// (may be null), on the snap thread.
  static void SnapEnded(CardChannel& c, int cause, const char* reason);
  /// A notice of channel `c`'s card (`text` may be null), on the snap thread.
  static void SnapNotice(const CardChannel& c, int code, const char* text);

  std::array<CardChannel, kMaxChannels> channels_;
  const ChannelPolicy policy_;
  CardStatus status_ = CardStopped;
  int channelCount_ = 0;  ///< channels opened by the last SetDispDesc
  struct RetiredBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t size;
  };
  std::vector<RetiredBuffer> retiredBuffers_;
};

}  // namespace vessaro
