// The card channel layer: the four channel records of a capture object, the
// opening and programming of the channels in use, and continuous snapping
// with the per-frame callback that fills the frame buffers.
//
// Threads: every member function runs on the host's thread. The SDK calls
// SnapThreadCallbackEx on its snap thread while snapping runs; it reads the
// records and writes a frame buffer, with the figures of its frame, under
// that channel's frameLock.
//
// The layer is built once; what the two generations do differently is the
// ChannelPolicy each capture object hands in.
//
// Stopping is in one fixed order everywhere, destructor included: stop
// snapping (CGCloseSnapEx returns only once the channel's callback is done
// and none follows), close the cards, then free the frame buffers.
#pragma once

#include <array>
#include <memory>
#include <mutex>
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

  /// `frameLocks` (borrowed, must outlive this object) guard the four frame
  /// buffers; `policy` is the generation's.
  CardChannels(std::array<std::mutex, kMaxChannels>& frameLocks, const ChannelPolicy& policy);
  /// Stops snapping, closes the cards in use and frees every frame buffer.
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
  /// policy says, and the channel is filled all the same. Every channel
  /// opened starts with no frame (kNoFrame). Then has the allocator keep
  /// picture calls of the frames' bytes in its heap (KeepPicturesInHeap).
  /// Snapping must be stopped.
  void SetDispDesc(const ChannelProgram* programs, int count);

  /// Programs every channel in use from its record. Always true.
  bool InitCard();

  /// Toggles snapping of every channel in use; returns the new status. A
  /// channel without frame buffer is never started; a failed start is
  /// reported as the policy says. Starting sets every channel's counters to
  /// 0. When channels are in use but none of them starts, nothing snaps:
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
  CardChannel& channel(int index) { return channels_[index]; }
  const CardChannel& channel(int index) const { return channels_[index]; }

  /// Locks channel `index`'s frame buffer against the snap callback.
  std::unique_lock<std::mutex> LockFrame(int index) const {
    return std::unique_lock<std::mutex>(*channels_[index].frameLock);
  }

  /// LockFrame for a picture call's copy: also notes, under the lock, the
  /// figures of the frame the buffer holds as those of the picture.
  std::unique_lock<std::mutex> LockFrameForPicture(int index);
  /// Starts a picture call: until it locks a channel for its copy, that
  /// channel's picture holds no frame (kNoFrame).
  void ForgetPictureFrames() { pictureFrames_.fill(kNoFrame); }

  /// Copies the figures of channel `index` as they are now (the frame its
  /// buffer holds, the counters of the run) into `info`. Returns 1, or 0 with
  /// `info` untouched for a channel not in use (outside 0 to
  /// channelCount() - 1) or a null `info`. Host's thread; waits for the snap
  /// thread only while it copies those four words.
  int GetFrameInfo(int index, VessaroFrameInfo* info) const;
  /// As GetFrameInfo, for the frame the last picture call took from channel
  /// `index` (noted by LockFrameForPicture). Host's thread; takes no lock.
  int GetPictureFrameInfo(int index, VessaroFrameInfo* info) const;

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
  /// Thread: the SDK's snap thread. Returns 1.
  static int SnapThreadCallbackEx(tagSANP_INFO* info);

 private:
  void OpenChannel(int index, const ChannelProgram& program);
  void PrepareFrameBuffer(CardChannel& channel, const ChannelProgram& program);
  void CloseCards();
  /// Shows the box for a failed open or start of channel `index`'s card
  /// (`what`: "could not be opened", "did not start"), as the policy says.
  void ReportCardFailure(int index, const char* what, int result);
  /// Under the channel's frame lock: the buffer's frame becomes `frame`, and
  /// GetFrameInfo shows it.
  static void SetBufferFrame(CardChannel& channel, const VessaroFrameInfo& frame);
  /// GetFrameInfo shows `frame` (a copy of the buffer's frame) from now on.
  static void PublishFrame(CardChannel& channel, const VessaroFrameInfo& frame);

  std::array<CardChannel, kMaxChannels> channels_;
  std::array<std::mutex, kMaxChannels>& frameLocks_;
  const ChannelPolicy policy_;
  /// The figures of the frame the last picture call took from each channel
  /// (kNoFrame: none). Host's thread only.
  std::array<VessaroFrameInfo, kMaxChannels> pictureFrames_;
  CardStatus status_ = CardStopped;
  int channelCount_ = 0;  ///< channels opened by the last SetDispDesc
  struct RetiredBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t size;
  };
  std::vector<RetiredBuffer> retiredBuffers_;
};

}  // namespace vessaro
