// SPDX-License-Identifier: LGPL-2.1-or-later
// The capture that vessaro2src elements share, driven from plain threads as
// the elements' streaming threads drive it, so that ThreadSanitizer sees
// every lock (no GLib waits in between): elements joining and leaving while
// others wait for frames, unlock waking one waiter without touching the
// cards, the last one stopping them.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Generation2.h"
#include "GstFixture.h"
#include "PluginGeneration.h"
#include "SharedCapture.h"

GST_DEBUG_CATEGORY(vessaro_src_debug);

// The capture is vessaro2src's, as in libgstvessaro2 (Plugin2.cpp).
const vessaro::gst::PluginGeneration& vessaro::gst::ThisPlugin() {
  static const PluginGeneration kPlugin{host::GenerationTraits<CVessaro>::Info(),
                                        &host::OpenCapture<CVessaro>, "the test's vessaro2src",
                                        "", ""};
  return kPlugin;
}

namespace vessaro::testing {
namespace {

using vessaro::gst::CaptureOptions;
using vessaro::gst::FrameWait;
using vessaro::gst::PictureFormat;
using vessaro::gst::SharedCapture;

class SharedCaptureTest : public GstTest {
 protected:
  void SetUp() override {
    GstTest::SetUp();
    WriteCardConfig(5, Capture(64, 48) + Capture(64, 48) + Capture(64, 48) + Capture(64, 48));
    CGSimSetFrameRate(200);
  }
};

// One element's streaming thread: join, take `frames` pictures, leave.
void Element(int channel, int frames, std::atomic<int>& failures) {
  std::string problem;
  std::shared_ptr<SharedCapture> capture = SharedCapture::Join(CaptureOptions{}, problem);
  if (!capture) {
    ++failures;
    return;
  }
  PictureFormat format;
  if (!capture->Format(channel, format, problem)) {
    ++failures;
    return;
  }
  VessaroWaitCancel cancel;
  int64_t last = capture->FrameNumberNow(channel);
  for (int i = 0; i < frames; ++i) {
    if (capture->WaitFrame(channel, last, cancel, problem) != FrameWait::kFrame) {
      ++failures;
      return;
    }
    VessaroFrameInfo info{};
    GstBuffer* buffer = capture->TakePicture(channel, format, info);
    if (!buffer || info.frameNumber <= last) ++failures;
    last = info.frameNumber;
    if (buffer) gst_buffer_unref(buffer);
  }
}

TEST_F(SharedCaptureTest, ElementsJoinAndLeaveWhileOthersWait) {
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> failures{0};
    std::vector<std::thread> elements;
    for (int channel = 0; channel < 4; ++channel)
      elements.emplace_back(Element, channel, 5 + 5 * channel, std::ref(failures));
    for (std::thread& element : elements) element.join();
    EXPECT_EQ(failures, 0) << "round " << round;
  }
  // The last element stopped the cards.
  const long long captured = CGSimFramesCaptured(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(CGSimFramesCaptured(1), captured);
}

TEST_F(SharedCaptureTest, CancelEndsOneWaitAndLeavesTheOthersRunning) {
  CGSimSetFrameRate(0);  // no frame comes unless delivered
  std::string problem;
  std::shared_ptr<SharedCapture> capture = SharedCapture::Join(CaptureOptions{}, problem);
  ASSERT_NE(capture, nullptr) << problem;
  VessaroWaitCancel cancel;
  VessaroWaitCancel otherCancel;
  FrameWait result = FrameWait::kFrame;
  FrameWait other = FrameWait::kWoken;
  std::thread waiter([&] {
    std::string why;
    result = capture->WaitFrame(0, capture->FrameNumberNow(0), cancel, why);
  });
  std::thread otherWaiter([&] {
    std::string why;
    other = capture->WaitFrame(1, capture->FrameNumberNow(1), otherCancel, why);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  cancel.Cancel();
  waiter.join();
  EXPECT_EQ(result, FrameWait::kWoken);
  // The other still waits, for a frame of its own channel.
  ASSERT_EQ(CGSimDeliverFrames(2, 1), 1);
  otherWaiter.join();
  EXPECT_EQ(other, FrameWait::kFrame);
}

}  // namespace
}  // namespace vessaro::testing
