// SPDX-License-Identifier: LGPL-2.1-or-later
// Drivers that misbehave, as vivid's fault-injection controls make it: frames
// dropped, buffers flagged as corrupt, failed VIDIOC_QBUF and STREAMON, fatal
// streaming errors, sequence numbers that wrap. Frame numbers show every lost
// frame, the card never freezes silently, the host is told when a snap ends,
// and the other cards go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vessaro/CGVidEx.h>

#include "VividSupport.h"

namespace {

using namespace std::chrono_literals;

/// A notice the card raised (CG_SNAP_NOTICE).
struct Notice {
  int code;
  std::string text;
};

/// What one card's callbacks delivered. The callback runs on the card's
/// snap thread; the test reads under the lock.
class Recorder {
 public:
  static int Callback(tagSANP_INFO* info) {
    Recorder& r = *static_cast<Recorder*>(info->context);
    std::lock_guard<std::mutex> lock(r.mutex_);
    if (info->slotIndex == CG_SNAP_END) {
      r.ends_.push_back(info->frameNumber);
      r.endReasons_.push_back(info->text ? info->text : "(null)");
    }
    else if (info->slotIndex == CG_SNAP_NOTICE)
      r.notices_.push_back({info->frameNumber, info->text ? info->text : "(null)"});
    else
      r.numbers_.push_back(info->frameNumber);
    return 1;
  }
  std::vector<Notice> notices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }
  std::vector<int> numbers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return numbers_;
  }
  std::vector<int> ends() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ends_;
  }
  std::vector<std::string> endReasons() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return endReasons_;
  }
  size_t frames() const { return numbers().size(); }
  /// Waits until `count` more frames than `after` came; false on a timeout.
  bool WaitFor(size_t count, size_t after = 0, std::chrono::seconds limit = 20s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (frames() < after + count)
      if (std::chrono::steady_clock::now() > end)
        return false;
      else
        std::this_thread::sleep_for(20ms);
    return true;
  }

 private:
  mutable std::mutex mutex_;  // guards numbers_, ends_, endReasons_ and notices_
  std::vector<int> numbers_;
  std::vector<int> ends_;
  std::vector<std::string> endReasons_;
  std::vector<Notice> notices_;
};

/// Frames numbered but never delivered, between the first and last given.
int64_t Lost(const std::vector<int>& numbers) {
  if (numbers.empty()) return 0;
  return int64_t{numbers.back()} - numbers.front() + 1 - static_cast<int64_t>(numbers.size());
}

::testing::AssertionResult Rising(const std::vector<int>& numbers) {
  for (size_t i = 1; i < numbers.size(); ++i)
    if (numbers[i] <= numbers[i - 1])
      return ::testing::AssertionFailure()
             << "frame " << i << " is numbered " << numbers[i] << " after " << numbers[i - 1];
  return ::testing::AssertionSuccess();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

/// Cards 1 and 2 snapping at 320 x 240, BGR; card 2 is the one that goes on
/// beside the faults of card 1.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VIVID_OR_SKIP(4);
    vivid::ResetAll();
    path_ = vivid::Devices()[0];
    ASSERT_EQ(BeginCGCard(1, &card_), CG_OK);
    ASSERT_EQ(BeginCGCard(2, &other_), CG_OK);
  }
  void TearDown() override {
    if (card_) EndCGCard(card_);
    if (other_) EndCGCard(other_);
    if (!path_.empty()) vivid::Device(path_).Reset();
  }
  void Start(HCG handle, Recorder& recorder, int offset) {
    ASSERT_EQ(CGSetVideoSource(handle, 0, 1), CG_OK);
    ASSERT_EQ(CGSetVideoFormat(handle, VIDEO_FORMAT_RGB888), CG_OK);
    ASSERT_EQ(CGSetOutputWindow(handle, 0, 0, 320, 240), CG_OK);
    ASSERT_EQ(CGOpenSnapEx(handle, &Recorder::Callback, &recorder), CG_OK);
    ASSERT_EQ(CGStartSnapEx(handle, offset, 1, 2), CG_OK);
  }
  void StartBoth() {
    Start(card_, frames_, 0);
    Start(other_, otherFrames_, 1 << 20);
    ASSERT_TRUE(frames_.WaitFor(2));
  }
  /// Presses a button of card 1's device `times` times, a frame apart.
  void Press(const char* name, int times) {
    const vivid::Device device(path_);
    for (int i = 0; i < times; ++i) {
      const size_t before = frames_.frames();
      ASSERT_TRUE(device.SetNamed(name, 1)) << name;
      ASSERT_TRUE(frames_.WaitFor(2, before)) << name << " " << i + 1 << ": the card froze";
    }
  }
  void ExpectOtherCardGoesOn() {
    const size_t before = otherFrames_.frames();
    EXPECT_TRUE(otherFrames_.WaitFor(3, before)) << "card 2 stopped";
    EXPECT_TRUE(otherFrames_.ends().empty());
    EXPECT_TRUE(otherFrames_.notices().empty()) << otherFrames_.notices().front().text;
  }

  std::string path_;
  HCG card_ = 0, other_ = 0;
  Recorder frames_, otherFrames_;
};

TEST_F(FaultTest, DroppedBuffersShowAsGapsInTheFrameNumbers) {
  StartBoth();
  ASSERT_TRUE(vivid::Device(path_).SetNamed("Percentage of Dropped Buffers", 50));
  const size_t from = frames_.frames();
  ASSERT_TRUE(frames_.WaitFor(40, from));
  const std::vector<int> all = frames_.numbers();
  const std::vector<int> numbers(all.begin() + static_cast<long>(from), all.end());
  EXPECT_TRUE(Rising(all));
  // Half dropped: about as many lost as delivered; a quarter leaves room for chance.
  EXPECT_GE(Lost(numbers), static_cast<int64_t>(numbers.size()) / 4)
      << numbers.size() << " frames numbered " << numbers.front() << " to " << numbers.back();
  ExpectOtherCardGoesOn();
}

TEST_F(FaultTest, CorruptBuffersAreNotDeliveredButCountedAsLost) {
  StartBoth();
  vivid::StderrCapture errors;
  const size_t from = frames_.frames();
  Press("Inject V4L2_BUF_FLAG_ERROR", 5);
  const std::vector<int> all = frames_.numbers();
  const std::vector<int> numbers(all.begin() + static_cast<long>(from) - 1, all.end());
  EXPECT_TRUE(Rising(all));
  EXPECT_GE(Lost(numbers), 5) << "each corrupt buffer is a gap";
  EXPECT_EQ(CGCloseSnapEx(card_), CG_OK);
  const std::string text = errors.Text();
  // The first line, then the rest as a count at the snap's end: no flood.
  EXPECT_EQ(Count(text, "card 1 (" + path_ + "): the driver flagged frame"), 1u) << text;
  EXPECT_NE(text.find("more corrupt buffers than the lines above say"), std::string::npos) << text;
  ExpectOtherCardGoesOn();
}

// One QBUF failure per buffer of the ring and more: each is retried, so the
// ring keeps its size and the frame rate holds.
TEST_F(FaultTest, FailedRequeuesAreRetriedAndTheRingKeepsItsBuffers) {
  StartBoth();
  vivid::StderrCapture errors;
  Press("Inject VIDIOC_QBUF Error", 6);
  const size_t after = frames_.frames();
  EXPECT_TRUE(frames_.WaitFor(10, after)) << "the ring shrank";
  EXPECT_TRUE(Rising(frames_.numbers()));
  EXPECT_TRUE(frames_.ends().empty());
  const std::string text = errors.Text();
  EXPECT_EQ(text.find("could not be queued again"), std::string::npos) << text;
  ExpectOtherCardGoesOn();
}

TEST_F(FaultTest, AFatalStreamingErrorRestartsStreaming) {
  StartBoth();
  vivid::StderrCapture errors;
  const size_t from = frames_.frames();
  ASSERT_TRUE(vivid::Device(path_).SetNamed("Inject Fatal Streaming Error", 1));
  EXPECT_TRUE(frames_.WaitFor(5, from)) << "streaming did not come back";
  EXPECT_TRUE(Rising(frames_.numbers())) << "frame numbers go on across the restart";
  EXPECT_TRUE(frames_.ends().empty());
  const std::string text = errors.Text();
  EXPECT_NE(text.find("card 1 (" + path_ + "): streaming failed"), std::string::npos) << text;
  EXPECT_NE(text.find("restarting it (1 of 3)"), std::string::npos) << text;
  // The host hears of the restart through the callback, in the log's words.
  const std::vector<Notice> notices = frames_.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].code, CG_ERR_DEVICE);
  EXPECT_EQ(notices[0].text.rfind("streaming failed (", 0), 0u) << notices[0].text;
  EXPECT_NE(notices[0].text.find("); restarting it (1 of 3)"), std::string::npos)
      << notices[0].text;
  EXPECT_NE(text.find("card 1 (" + path_ + "): " + notices[0].text), std::string::npos) << text;
  ExpectOtherCardGoesOn();
}

// Every restart's STREAMON fails too: the card gives up after its restarts,
// ends the snap with the end-of-snap callback, and starts again later.
TEST_F(FaultTest, ACardGivesUpAfterItsRestartsAndTellsTheHost) {
  StartBoth();
  vivid::StderrCapture errors;
  const vivid::Device device(path_);
  std::atomic<bool> injecting{true};
  std::thread injector([&] {
    while (injecting) {
      device.SetNamed("Inject VIDIOC_STREAMON Error", 1);
      std::this_thread::sleep_for(20ms);
    }
  });
  ASSERT_TRUE(device.SetNamed("Inject Fatal Streaming Error", 1));
  for (int i = 0; i < 200 && frames_.ends().empty(); ++i) std::this_thread::sleep_for(25ms);
  injecting = false;
  injector.join();
  const size_t frames = frames_.frames();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(frames_.ends(), std::vector<int>{CG_ERR_DEVICE}) << "one end-of-snap callback";
  EXPECT_EQ(frames_.frames(), frames) << "no frame after the end";
  const std::string text = errors.Text();
  EXPECT_NE(text.find("3 restarts did not mend it; its snapping ends"), std::string::npos) << text;
  // The host hears why, in the log's words.
  const std::vector<std::string> reasons = frames_.endReasons();
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0].rfind("streaming failed (", 0), 0u) << reasons[0];
  EXPECT_NE(reasons[0].find(") and 3 restarts did not mend it"), std::string::npos) << reasons[0];
  ExpectOtherCardGoesOn();

  // The card starts again (the last STREAMON fault may still be pending:
  // that start fails, and the next one works).
  EXPECT_EQ(CGCloseSnapEx(card_), CG_OK);
  ASSERT_EQ(CGOpenSnapEx(card_, &Recorder::Callback, &frames_), CG_OK);
  int status = CGStartSnapEx(card_, 0, 1, 2);
  if (status != CG_OK) status = CGStartSnapEx(card_, 0, 1, 2);
  ASSERT_EQ(status, CG_OK);
  EXPECT_TRUE(frames_.WaitFor(3, frames)) << "the card converts again";
}

// vivid starts the sequence 128 below the 32-bit counter's end: numbers
// run on across the wrap with no bogus loss.
TEST_F(FaultTest, ASequenceThatWrapsCountsOn) {
  ASSERT_TRUE(vivid::Device(path_).SetNamed("Wrap Sequence Number", 1));
  StartBoth();
  ASSERT_TRUE(frames_.WaitFor(140, 0, 60s));
  const std::vector<int> numbers = frames_.numbers();
  EXPECT_TRUE(Rising(numbers));
  EXPECT_LT(Lost(numbers), static_cast<int64_t>(numbers.size()))
      << "numbered " << numbers.front() << " to " << numbers.back();
}

}  // namespace
