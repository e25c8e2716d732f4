// SPDX-License-Identifier: LGPL-2.1-or-later
// Snapping: slots, frame numbers, the snap thread, free-running and
// frame-by-frame delivery, the frame bytes of every format, and stopping.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "SimTest.h"

namespace cgsim_test {
namespace {

using SnapTest = SimTest;

TEST_F(SnapTest, StartingChecksTheSnapAndItsRoomInStaticMemory) {
  CGSimSetStaticMemorySize(100000);
  const HCG h = Open(1);
  Recorder recorder;
  ASSERT_EQ(CGSetOutputWindow(h, 0, 0, 100, 100), CG_OK);
  ASSERT_EQ(CGSetVideoFormat(h, VIDEO_FORMAT_RGB565), CG_OK);  // 20,000 bytes a frame
  EXPECT_EQ(CGStartSnapEx(h, 0, 1, 2), CG_ERR_SNAP_NOT_OPEN);
  EXPECT_EQ(CGOpenSnapEx(h, nullptr, nullptr), CG_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(CGOpenSnapEx(h, &Recorder::Callback, &recorder), CG_OK);
  EXPECT_EQ(CGStartSnapEx(h, 0, 1, 0), CG_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(CGStartSnapEx(h, -1, 1, 2), CG_ERR_STATIC_MEMORY);
  EXPECT_EQ(CGStartSnapEx(h, 60001, 1, 2), CG_ERR_STATIC_MEMORY);
  EXPECT_EQ(CGStartSnapEx(h, 0, 1, 6), CG_ERR_STATIC_MEMORY);
  EXPECT_EQ(CGSimDeliverFrames(1, 1), 0) << "failed starts start nothing";
  ASSERT_EQ(CGStartSnapEx(h, 60000, 1, 2), CG_OK);
  EXPECT_EQ(CGStartSnapEx(h, 60000, 1, 2), CG_ERR_SNAP_RUNNING);
  EXPECT_EQ(CGOpenSnapEx(h, &Recorder::Callback, &recorder), CG_ERR_SNAP_RUNNING);
  CGSimSetStaticMemorySize(200000);
  EXPECT_EQ(CGSimGetStaticMemorySize(), 100000u) << "no resizing under a snapping card";
  // Closing ends the registration too.
  ASSERT_EQ(CGCloseSnapEx(h), CG_OK);
  EXPECT_EQ(CGStartSnapEx(h, 0, 1, 2), CG_ERR_SNAP_NOT_OPEN);
  EXPECT_EQ(CGCloseSnapEx(h), CG_OK) << "closing twice is harmless";
}

// Frame size per format: slotCount frames of width x height x bytes per
// pixel fit exactly at the end of the memory, one byte later they do not.
TEST_F(SnapTest, FrameSizeFollowsTheFormat) {
  constexpr int kWidth = 400, kHeight = 300, kMemory = 4000000;
  const int bytesPerPixel[] = {2, 3, 2, 2, 4, 1, 1};
  CGSimSetStaticMemorySize(kMemory);
  const HCG h = Open(1);
  Recorder recorder;
  for (int format = 0; format <= 6; ++format) {
    const int frame = kWidth * kHeight * bytesPerPixel[format];
    for (int slots : {1, 2, 3}) {
      EXPECT_EQ(Start(h, recorder, format, kWidth, kHeight, kMemory - slots * frame + 1, slots),
                CG_ERR_STATIC_MEMORY)
          << "format " << format << ", " << slots << " slots";
      ASSERT_EQ(CGStartSnapEx(h, kMemory - slots * frame, 1, slots), CG_OK)
          << "format " << format << ", " << slots << " slots";
      ASSERT_EQ(CGCloseSnapEx(h), CG_OK);
    }
  }
}

TEST_F(SnapTest, FramesOnRequestFillTheSlotsInTurnOnTheSnapThread) {
  const HCG h = Open(2);
  Recorder recorder;
  ASSERT_EQ(Start(h, recorder, VIDEO_FORMAT_ALL8, 40, 30, 1000, 3), CG_OK);
  EXPECT_EQ(CGSimDeliverFrames(2, 7), 7);
  const std::vector<Recorder::Call> calls = recorder.Calls();
  ASSERT_EQ(calls.size(), 7u);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].info.cardHandle, h);
    EXPECT_EQ(calls[i].info.frameNumber, static_cast<int>(i) + 1);
    EXPECT_EQ(calls[i].info.slotIndex, static_cast<int>(i % 3));
    EXPECT_EQ(calls[i].info.context, &recorder);
    EXPECT_NE(calls[i].thread, std::this_thread::get_id()) << "never the caller's thread";
    EXPECT_EQ(calls[i].thread, calls[0].thread) << "one snap thread per card";
  }
  EXPECT_EQ(CGSimFramesCaptured(2), 7);
  EXPECT_EQ(CGSimFramesCaptured(1), 0);
  EXPECT_EQ(CGSimFramesCaptured(9), 0);

  // A new start counts frames from 1 and begins at slot 0 again.
  ASSERT_EQ(CGCloseSnapEx(h), CG_OK);
  ASSERT_EQ(CGOpenSnapEx(h, &Recorder::Callback, &recorder), CG_OK);
  ASSERT_EQ(CGStartSnapEx(h, 1000, 1, 3), CG_OK);
  EXPECT_EQ(CGSimDeliverFrames(2, 1), 1);
  EXPECT_EQ(recorder.Calls().back().info.frameNumber, 1);
  EXPECT_EQ(recorder.Calls().back().info.slotIndex, 0);
  EXPECT_EQ(CGSimFramesCaptured(2), 8);
}

TEST_F(SnapTest, NoFramesComeFromACardThatDoesNotSnap) {
  const HCG h = Open(1);
  EXPECT_EQ(CGSimDeliverFrames(1, 3), 0);
  EXPECT_EQ(CGSimDeliverFrames(5, 3), 0);
  Recorder recorder;
  ASSERT_EQ(Start(h, recorder, VIDEO_FORMAT_ALL8, 8, 8), CG_OK);
  EXPECT_EQ(CGSimDeliverFrames(1, 0), 0);
  EXPECT_EQ(CGSimDeliverFrames(1, -2), 0);
  EXPECT_EQ(recorder.Count(), 0u);
}

// Each frame goes into its own slot: slot 0 first, slot 1 untouched until
// the second frame, nothing after the second slot.
TEST_F(SnapTest, AFrameFillsExactlyItsSlot) {
  constexpr int kOffset = 5000, kFrame = 64 * 48 * 3;
  const HCG h = Open(1);
  Recorder recorder;
  ASSERT_EQ(Start(h, recorder, VIDEO_FORMAT_RGB888, 64, 48, kOffset), CG_OK);
  auto written = [](const std::vector<uint8_t>& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
  };
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_FALSE(written(ReadMemory(0, kOffset)));
  EXPECT_TRUE(written(ReadMemory(kOffset + kFrame - 64 * 3, 64 * 3))) << "last row of slot 0";
  EXPECT_FALSE(written(ReadMemory(kOffset + kFrame, kFrame))) << "slot 1";
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_TRUE(written(ReadMemory(kOffset + 2 * kFrame - 64 * 3, 64 * 3))) << "last row of slot 1";
  EXPECT_FALSE(written(ReadMemory(kOffset + 2 * kFrame, 100000)));
}

// Frame 1 of the same card in every format, checked byte by byte against
// the B, G, R frame with the layouts documented on tagVIDEO_FORMAT.
TEST_F(SnapTest, EveryFormatStoresTheSamePictureInItsLayout) {
  constexpr int kWidth = 160, kHeight = 120, kPixels = kWidth * kHeight;
  const HCG h = Open(3);
  ASSERT_EQ(CGAdjustVideo(h, CG_ADJUST_SATURATION, 200), CG_OK);  // strong colours
  Recorder recorder;
  auto capture = [&](int format, int bytesPerPixel) {
    EXPECT_EQ(Start(h, recorder, format, kWidth, kHeight), CG_OK);
    EXPECT_EQ(CGSimDeliverFrames(3, 1), 1);
    EXPECT_EQ(CGCloseSnapEx(h), CG_OK);
    return ReadMemory(0, kPixels * bytesPerPixel);
  };
  const std::vector<uint8_t> bgr = capture(VIDEO_FORMAT_RGB888, 3);
  const std::vector<uint8_t> bgr0 = capture(VIDEO_FORMAT_RGB8888, 4);
  const std::vector<uint8_t> rgb565 = capture(VIDEO_FORMAT_RGB565, 2);
  const std::vector<uint8_t> rgb555 = capture(VIDEO_FORMAT_RGB555, 2);
  const std::vector<uint8_t> all8 = capture(VIDEO_FORMAT_ALL8, 1);
  const std::vector<uint8_t> limit8 = capture(VIDEO_FORMAT_LIMIT8, 1);
  const std::vector<uint8_t> yuv = capture(VIDEO_FORMAT_YUV422, 2);

  int colourful = 0, mismatches = 0;
  auto check = [&](bool ok) { mismatches += ok ? 0 : 1; };
  for (int i = 0; i < kPixels; ++i) {
    const int b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
    colourful += (std::max({b, g, r}) - std::min({b, g, r}) > 100) ? 1 : 0;
    check(bgr0[4 * i] == b && bgr0[4 * i + 1] == g && bgr0[4 * i + 2] == r && bgr0[4 * i + 3] == 0);
    const int w565 = rgb565[2 * i] | rgb565[2 * i + 1] << 8;
    check((w565 >> 11) == (r >> 3) && ((w565 >> 5) & 63) == (g >> 2) && (w565 & 31) == (b >> 3));
    const int w555 = rgb555[2 * i] | rgb555[2 * i + 1] << 8;
    check((w555 >> 15) == 0 && ((w555 >> 10) & 31) == (r >> 3) && ((w555 >> 5) & 31) == (g >> 3) &&
          (w555 & 31) == (b >> 3));
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    check(std::abs(all8[i] - luma) <= 1.0);
    check(std::abs(limit8[i] - (16 + luma * 219 / 255)) <= 1.0);
    check(std::abs(yuv[2 * i] - (16 + luma * 219 / 255)) <= 1.0);  // Y of every pixel
    if (i % 2 == 0) {  // U and V of the pair, from its mean colour
      const double mb = (b + bgr[3 * i + 3]) / 2.0, mg = (g + bgr[3 * i + 4]) / 2.0,
                   mr = (r + bgr[3 * i + 5]) / 2.0;
      const double u = 128 + (-0.148 * mr - 0.291 * mg + 0.439 * mb);
      const double v = 128 + (0.439 * mr - 0.368 * mg - 0.071 * mb);
      check(std::abs(yuv[2 * i + 1] - u) <= 1.5 && std::abs(yuv[2 * i + 3] - v) <= 1.5);
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(colourful, kPixels / 10) << "the pattern has colour";
}

TEST_F(SnapTest, FreeRunningFramesComeOnTheSnapThreadAndStopWithTheSnap) {
  const HCG h = Open(1);
  Recorder recorder;
  CGSimSetFrameRate(200);
  EXPECT_EQ(CGSimGetFrameRate(), 200.0);
  ASSERT_EQ(Start(h, recorder, VIDEO_FORMAT_ALL8, 32, 32), CG_OK);
  ASSERT_TRUE(recorder.WaitFor(5));
  ASSERT_EQ(CGCloseSnapEx(h), CG_OK);
  const std::vector<Recorder::Call> calls = recorder.Calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_NE(calls[i].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[i].info.frameNumber, static_cast<int>(i) + 1);
    EXPECT_EQ(calls[i].info.slotIndex, static_cast<int>(i % 2));
  }
  EXPECT_EQ(CGSimFramesCaptured(1), static_cast<long long>(calls.size()));
  CGSimReset(4);  // joins the snap threads: every callback that will come has come
  EXPECT_EQ(recorder.Count(), calls.size()) << "a callback after CGCloseSnapEx returned";
}

TEST_F(SnapTest, FramesOnRequestComeWhileFreeRunningToo) {
  const HCG h = Open(1);
  Recorder recorder;
  CGSimSetFrameRate(50);
  ASSERT_EQ(Start(h, recorder, VIDEO_FORMAT_ALL8, 32, 32), CG_OK);
  EXPECT_EQ(CGSimDeliverFrames(1, 4), 4);
  EXPECT_GE(recorder.Count(), 4u);
  CGSimSetFrameRate(0);
  ASSERT_EQ(CGCloseSnapEx(h), CG_OK);
  EXPECT_EQ(CGSimGetFrameRate(), 0.0);
  CGSimSetFrameRate(-3);
  EXPECT_EQ(CGSimGetFrameRate(), 0.0);
  CGSimSetFrameRate(1e9);
  EXPECT_EQ(CGSimGetFrameRate(), 1000.0);
}

// The callback holds its frame until the test lets it go; CGCloseSnapEx on
// another thread must still be waiting then, and no callback follows it.
TEST_F(SnapTest, CloseWaitsForTheCallbackInFlightAndNoneFollows) {
  struct Gate {
    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    int calls = 0;
    bool closeReturned = false;
    bool closeReturnedDuringCallback = false;
    int callsAfterClose = 0;
  } gate;
  auto callback = [](tagSANP_INFO* info) {
    Gate& g = *static_cast<Gate*>(info->context);
    std::unique_lock<std::mutex> lock(g.mutex);
    if (g.closeReturned) ++g.callsAfterClose;
    ++g.calls;
    g.entered = true;
    g.changed.notify_all();
    g.changed.wait(lock, [&] { return g.open; });
    g.closeReturnedDuringCallback |= g.closeReturned;
    return 1;
  };
  const HCG h = Open(1);
  ASSERT_EQ(CGSetOutputWindow(h, 0, 0, 16, 16), CG_OK);
  ASSERT_EQ(CGOpenSnapEx(h, callback, &gate), CG_OK);
  ASSERT_EQ(CGStartSnapEx(h, 0, 1, 2), CG_OK);
  CGSimSetFrameRate(500);  // more frames fall due while the callback waits
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    ASSERT_TRUE(
        gate.changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate.entered; }));
  }
  std::thread closer([&] {
    EXPECT_EQ(CGCloseSnapEx(h), CG_OK);
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.closeReturned = true;
  });
  // Give a faulty close every chance to return early; a correct one waits.
  while (TraceLines().back() != "CGCloseSnapEx 1") std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  closer.join();
  CGSimReset(4);  // joins the snap thread
  EXPECT_FALSE(gate.closeReturnedDuringCallback);
  EXPECT_EQ(gate.callsAfterClose, 0);
  EXPECT_EQ(gate.calls, 1);
}

// A callback may stop its own card's snap (or close the card) without
// deadlocking; the frames asked for stop coming.
TEST_F(SnapTest, ACallbackCanStopItsOwnCard) {
  struct State {
    bool endCard = false;
    std::atomic<int> calls{0};
    std::atomic<int> result{1};
  };
  auto callback = [](tagSANP_INFO* info) {
    State& s = *static_cast<State*>(info->context);
    if (++s.calls == 2)
      s.result = s.endCard ? EndCGCard(info->cardHandle) : CGCloseSnapEx(info->cardHandle);
    return 1;
  };
  for (bool endCard : {false, true}) {
    State state;
    state.endCard = endCard;
    const HCG h = Open(1);
    ASSERT_EQ(CGSetOutputWindow(h, 0, 0, 16, 16), CG_OK);
    ASSERT_EQ(CGOpenSnapEx(h, callback, &state), CG_OK);
    ASSERT_EQ(CGStartSnapEx(h, 0, 1, 2), CG_OK);
    EXPECT_EQ(CGSimDeliverFrames(1, 5), 2) << "endCard " << endCard;
    EXPECT_EQ(state.result, CG_OK);
    EXPECT_EQ(state.calls, 2);
    EXPECT_EQ(CGSimDeliverFrames(1, 1), 0);
    if (endCard) {
      EXPECT_EQ(CGCloseSnapEx(h), CG_ERR_INVALID_HANDLE);
    } else {
      // The card snaps again once opened and started again.
      ASSERT_EQ(CGOpenSnapEx(h, callback, &state), CG_OK);
      ASSERT_EQ(CGStartSnapEx(h, 0, 1, 2), CG_OK);
      EXPECT_EQ(CGSimDeliverFrames(1, 3), 3);
      EXPECT_EQ(EndCGCard(h), CG_OK);
    }
  }
}

TEST_F(SnapTest, ClosingACardStopsItsSnap) {
  const HCG h = Open(1);
  Recorder recorder;
  CGSimSetFrameRate(300);
  ASSERT_EQ(Start(h, recorder, VIDEO_FORMAT_ALL8, 16, 16), CG_OK);
  ASSERT_TRUE(recorder.WaitFor(3));
  ASSERT_EQ(EndCGCard(h), CG_OK);
  const size_t count = recorder.Count();
  const long long captured = CGSimFramesCaptured(1);
  EXPECT_EQ(captured, static_cast<long long>(count));
  CGSimSetFrameRate(0);
  const HCG again = Open(1);
  EXPECT_EQ(CGSimDeliverFrames(1, 1), 0);
  EXPECT_EQ(CGStartSnapEx(again, 0, 1, 2), CG_ERR_SNAP_NOT_OPEN);
  EXPECT_EQ(recorder.Count(), count);
}

// A reset in the middle of four free-running cards stops them all at once.
TEST_F(SnapTest, AResetStopsEverySnap) {
  Recorder recorders[4];
  CGSimSetFrameRate(400);
  for (int card = 1; card <= 4; ++card)
    ASSERT_EQ(
        Start(Open(card), recorders[card - 1], VIDEO_FORMAT_RGB888, 64, 48, card * 64 * 48 * 3 * 2),
        CG_OK);
  for (Recorder& recorder : recorders) ASSERT_TRUE(recorder.WaitFor(2));
  CGSimReset(4);
  size_t counts[4];
  for (int i = 0; i < 4; ++i) counts[i] = recorders[i].Count();
  EXPECT_EQ(CGSimGetFrameRate(), 0.0);
  for (int card = 1; card <= 4; ++card) EXPECT_EQ(CGSimFramesCaptured(card), 0);
  // Open and start card 1 again: only requested frames come now.
  const HCG h = Open(1);
  Recorder fresh;
  ASSERT_EQ(Start(h, fresh, VIDEO_FORMAT_ALL8, 16, 16), CG_OK);
  EXPECT_EQ(CGSimDeliverFrames(1, 2), 2);
  CGSimReset(4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(recorders[i].Count(), counts[i]);
  EXPECT_EQ(fresh.Count(), 2u);
}

// Four cards free-running fast while the host converts every frame in the
// callback under a lock per card, reads the buffers from its own thread,
// asks for extra frames and stops and starts cards: a workout for the
// sanitizers (the test itself checks only that frames kept coming).
TEST_F(SnapTest, FourCardsUnderLoad) {
  constexpr int kWidth = 96, kHeight = 72, kFrame = kWidth * kHeight;
  struct Channel {
    HCG handle = 0;
    int offset = 0;
    std::mutex lock;  // guards buffer
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kFrame);
    std::atomic<int> frames{0};
  };
  Channel channels[4];
  auto callback = [](tagSANP_INFO* info) {
    Channel& c = *static_cast<Channel*>(info->context);
    std::lock_guard<std::mutex> lock(c.lock);
    HCGMEM memory = 0;
    void* address = nullptr;
    if (CGStaticMemLock(c.offset + info->slotIndex * kFrame, kFrame, &memory, &address) == CG_OK) {
      CGDataTransform(c.buffer.data(), address, kWidth, kHeight, 8, 1);
      CGStaticMemUnlock(memory);
    }
    ++c.frames;
    return 1;
  };
  auto start = [&](int i) {
    Channel& c = channels[i];
    EXPECT_EQ(CGOpenSnapEx(c.handle, callback, &c), CG_OK);
    EXPECT_EQ(CGStartSnapEx(c.handle, c.offset, 1, 2), CG_OK);
  };
  for (int i = 0; i < 4; ++i) {
    channels[i].handle = Open(i + 1);
    channels[i].offset = i * 2 * kFrame;
    ASSERT_EQ(CGSetOutputWindow(channels[i].handle, 0, 0, kWidth, kHeight), CG_OK);
    start(i);
  }
  CGSimSetFrameRate(250);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    std::vector<uint8_t> copy(kFrame);
    while (!done) {
      for (Channel& c : channels) {
        std::lock_guard<std::mutex> lock(c.lock);
        std::copy(c.buffer.begin(), c.buffer.end(), copy.begin());
      }
      std::this_thread::yield();
    }
  });
  std::thread requester([&] {
    for (int round = 0; round < 20; ++round) CGSimDeliverFrames(1 + round % 4, 2);
  });
  for (int round = 0; round < 20; ++round) {
    const int i = round % 4;
    EXPECT_EQ(CGCloseSnapEx(channels[i].handle), CG_OK);
    CGAdjustVideo(channels[(i + 1) % 4].handle, CG_ADJUST_BRIGHTNESS, round * 10);
    start(i);
    EXPECT_EQ(CGSimDeliverFrames(i + 1, 2), 2);
  }
  requester.join();
  done = true;
  reader.join();
  for (Channel& c : channels) EXPECT_GT(c.frames, 2);
  CGSimReset(4);
}

}  // namespace
}  // namespace cgsim_test
