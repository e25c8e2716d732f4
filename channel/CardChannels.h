// The card channel layer: the four channel records of a capture object, the
// opening and programming of the channels in use, and continuous snapping
// with the per-frame callback that fills the frame buffers.
//
// Threads: every member function runs on the host's thread. The SDK calls
// SnapThreadCallbackEx on its snap thread while snapping runs; it reads the
// records and writes a frame buffer under that channel's frameLock.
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

#include "CardChannel.h"
#include "ChannelLimits.h"

namespace vessaro {

class CardChannels {
 public:
  static constexpr int kMaxChannels = vessaro::kMaxChannels;
  static constexpr int kMaxFrameSide = vessaro::kMaxFrameSide;

  /// `frameLocks` (borrowed, must outlive this object) guard the four frame buffers.
  explicit CardChannels(std::array<std::mutex, kMaxChannels>& frameLocks);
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
  /// buffer. Each such correction is reported once through the message box.
  /// Generation 1 reports a failed BeginCGCard in a box captioned "Error" and
  /// goes on with the channel. Snapping must be stopped.
  void SetDispDesc(const ChannelProgram* programs, int count);

  /// Programs every channel in use from its record. Always true.
  bool InitCard();

  /// Toggles snapping of every channel in use; returns the new status. A
  /// channel without frame buffer is never started.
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

  /// Frame buffers replaced while a picture handed out may still point into
  /// them (generation 1); freed with this object. A channel that needs a
  /// buffer of a kept one's size takes it back (cleared), so memory does not
  /// grow with reloads that switch sizes; an old header may then show another
  /// camera, but never freed memory.
  size_t retiredBufferCount() const { return retiredBuffers_.size(); }

  /// The SDK's snap callback; `info->context` is the channel's record.
  /// Thread: the SDK's snap thread. Returns 1.
  static int SnapThreadCallbackEx(tagSANP_INFO* info);

 private:
  void OpenChannel(int index, const ChannelProgram& program);
  void PrepareFrameBuffer(CardChannel& channel, const ChannelProgram& program);
  void CloseCards();

  std::array<CardChannel, kMaxChannels> channels_;
  std::array<std::mutex, kMaxChannels>& frameLocks_;
  CardStatus status_ = CardStopped;
  int channelCount_ = 0;  ///< channels opened by the last SetDispDesc
  struct RetiredBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t size;
  };
  std::vector<RetiredBuffer> retiredBuffers_;
};

}  // namespace vessaro
