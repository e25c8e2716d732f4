// SPDX-License-Identifier: LGPL-2.1-or-later
// A card's stream: format negotiation, the ring of mmap buffers, taking
// filled buffers from the driver and handing them back, with the checks a
// misbehaving driver needs (sequence gaps, corrupt buffers, buffers outside
// the ring, failed requeues, a ring that runs dry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "CardLog.h"
#include "CardProgram.h"
#include "FrameConverter.h"
#include "FrameCounter.h"

struct v4lconvert_data;

namespace vessaro::cgv4l2 {

using cgframe::CardProgram;

/// Made by the card's start, then used by its snap thread only. Its end stops
/// streaming and frees the driver's buffers.
class Stream {
 public:
  /// Buffers asked of the driver.
  static constexpr unsigned kBufferCount = 4;
  /// Tries of a VIDIOC_QBUF before a buffer is held out of the ring.
  static constexpr int kQueueTries = 3;

  /// What Dequeue found.
  enum class Event {
    kFrame,    ///< a good frame, in the Buffer; hand it back with Requeue
    kNone,     ///< nothing ready yet
    kSkipped,  ///< a buffer that is not a frame (corrupt, outside the ring); handled
    kFailed,   ///< streaming failed (`error` says how); Restart may mend it
    kGone,     ///< the device is gone
  };

  /// A filled buffer, borrowed from the ring until Requeue.
  struct Buffer {
    int index = -1;
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    int64_t number = 0;  ///< the frame number (FrameCounter)
  };

  /// `fd` (the card's open device) and `log` are borrowed and must outlive
  /// the stream.
  Stream(int fd, CardLog& log);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  /// Sets crop and format for `program`'s windows and format, maps the ring,
  /// queues it and starts streaming. CG_OK or the SDK status, with the
  /// reason in the log.
  int Start(const CardProgram& program);

  /// Takes the next filled buffer, without blocking. The frame number comes
  /// from the driver's sequence, read before the buffer goes back. Corrupt
  /// buffers (V4L2_BUF_FLAG_ERROR) are counted (their number is a gap),
  /// logged and queued again at once.
  Event Dequeue(Buffer& buffer, int& error);

  /// Hands buffer `index` back to the driver, trying kQueueTries times; a
  /// buffer that still cannot be queued is logged and held, and tried again
  /// with the next requeue. When no buffer would be left with the driver,
  /// streaming is restarted (with one line in the log), since the driver
  /// would deliver nothing more. kFrame when the ring goes on; kFailed or
  /// kGone with `error` otherwise.
  Event Requeue(int index, int& error);

  /// Stops streaming and starts it again with every buffer queued; the
  /// frame numbers go on from the last. 0 or -errno.
  int Restart();

  /// Converts a frame into `dest` (FrameBytes of the card's format and
  /// output size). False, with `why`, when it cannot be converted.
  bool Convert(const Buffer& buffer, uint8_t* dest, std::string& why);

  int format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct Mapping {
    void* start = nullptr;
    size_t length = 0;
    bool withDriver = false;  // queued, not yet dequeued
  };
  struct ConverterDeleter {
    void operator()(v4lconvert_data* data) const;
  };

  int Negotiate(const CardProgram& program);
  int MapRing();
  int QueueOnce(int index);
  int QueueAll();
  int StopStreaming();
  int WithDriver() const;

  const int fd_;
  CardLog& log_;
  std::vector<Mapping> ring_;
  bool requested_ = false;
  bool streaming_ = false;
  std::unique_ptr<v4lconvert_data, ConverterDeleter> converter_;
  std::unique_ptr<FrameConverter> frames_;
  FrameCounter counter_;
  int format_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace vessaro::cgv4l2
