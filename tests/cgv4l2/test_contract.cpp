// SPDX-License-Identifier: LGPL-2.1-or-later
// The card SDK contract of libcgv4l2 on four vivid devices: the calls the
// simulator's tests check, where they apply to real devices, and what V4L2
// adds (frames from the device, formats, sizes, controls, inputs, closing).
// Links libcgv4l2 directly, as a host may in place of libcgsim.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vessaro/CGCardInfo.h>
#include <vessaro/CGVidEx.h>
#include <opencv2/core.hpp>

#include "Mapping.h"
#include "VividSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr int kSlots = 2;

/// One card snapping: every callback copies its slot as B, G, R (or grey)
/// with CGDataTransform, and what the callback saw is recorded.
struct Snapper {
  int bitCount = 24;
  int width = 0;
  int height = 0;
  int offset = 0;
  int frameBytes = 0;
  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  std::vector<tagSANP_INFO> infos;
  std::vector<std::thread::id> threads;
  cv::Mat last;
  int transformStatus = 0;
  std::atomic<bool> inCallback{false};
  std::chrono::milliseconds callbackDelay{0};

  static int Callback(tagSANP_INFO* info) {
    auto* self = static_cast<Snapper*>(info->context);
    self->inCallback = true;
    cv::Mat picture(self->height, self->width, self->bitCount == 24 ? CV_8UC3 : CV_8UC1);
    HCGMEM memory = 0;
    void* address = nullptr;
    int status = CGStaticMemLock(self->offset + info->slotIndex * self->frameBytes,
                                 self->frameBytes, &memory, &address);
    if (status == 0) {
      status = CGDataTransform(picture.data, address, self->width, self->height, self->bitCount, 1);
      CGStaticMemUnlock(memory);
    }
    std::this_thread::sleep_for(self->callbackDelay);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->infos.push_back(*info);
      self->threads.push_back(std::this_thread::get_id());
      self->last = picture;
      self->transformStatus = status;
    }
    self->inCallback = false;
    self->changed.notify_all();
    return 1;
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return infos.size() >= count; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return infos.size();
  }
  cv::Mat Last() {
    std::lock_guard<std::mutex> lock(mutex);
    return last.clone();
  }
};

int BytesPerPixel(int format) {
  switch (format) {
    case 5:
    case 6:
      return 1;
    case 1:
      return 3;
    case 4:
      return 4;
    default:
      return 2;
  }
}

class ContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VIVID_OR_SKIP(4);
    vivid::ResetAll();
  }
  void TearDown() override {
    for (HCG handle : handles_) EndCGCard(handle);
  }

  HCG Open(int card) {
    HCG handle = 0;
    EXPECT_EQ(BeginCGCard(card, &handle), CG_OK) << "card " << card;
    if (handle) handles_.push_back(handle);
    return handle;
  }

  /// Programs a card for S-Video input 1, PAL, and the format and size given.
  void Program(HCG handle, int format, int width, int height) {
    EXPECT_EQ(CGSetVideoStandard(handle, 0), CG_OK);
    EXPECT_EQ(CGSetVideoSource(handle, 0, 1), CG_OK);
    EXPECT_EQ(CGSetVideoFormat(handle, format), CG_OK);
    EXPECT_EQ(CGSetScanMode(handle, 0), CG_OK);
    EXPECT_EQ(CGSetPLLFrequency(handle, 245), CG_OK);
    EXPECT_EQ(CGSelectCryOSC(handle, 1), CG_OK);
    for (int item = 1; item <= 4; ++item) EXPECT_EQ(CGAdjustVideo(handle, item, 128), CG_OK);
    EXPECT_EQ(CGSetInputWindow(handle, 0, 0, 768, 576), CG_OK);
    EXPECT_EQ(CGSetOutputWindow(handle, 0, 0, width, height), CG_OK);
  }

  /// Starts `snapper` on a programmed card at `offset`.
  void Start(HCG handle, Snapper& snapper, int format, int width, int height, int offset,
             int bitCount = 24) {
    snapper.bitCount = bitCount;
    snapper.width = width;
    snapper.height = height;
    snapper.offset = offset;
    snapper.frameBytes = width * height * BytesPerPixel(format);
    ASSERT_EQ(CGOpenSnapEx(handle, &Snapper::Callback, &snapper), CG_OK);
    ASSERT_EQ(CGStartSnapEx(handle, offset, 1, kSlots), CG_OK);
  }

  std::vector<HCG> handles_;
};

TEST_F(ContractTest, CardsAreTheCaptureDevicesInNodeOrder) {
  int total = 0;
  ASSERT_EQ(CGGetCardTotal(&total), CG_OK);
  EXPECT_EQ(total, 4);
  EXPECT_EQ(CGGetCardTotal(nullptr), CG_ERR_INVALID_ARGUMENT);
  HCG handles[4] = {};
  for (int card = 1; card <= 4; ++card) {
    ASSERT_EQ(BeginCGCard(card, &handles[card - 1]), CG_OK);
    EXPECT_NE(handles[card - 1], 0u);
  }
  HCG again = 0;
  EXPECT_EQ(BeginCGCard(1, &again), CG_ERR_CARD_BUSY);
  EXPECT_EQ(again, 0u);
  EXPECT_EQ(BeginCGCard(5, &again), CG_ERR_NO_CARD);
  EXPECT_EQ(BeginCGCard(0, &again), CG_ERR_NO_CARD);
  EXPECT_EQ(BeginCGCard(1, nullptr), CG_ERR_INVALID_ARGUMENT);
  for (HCG handle : handles) EXPECT_EQ(EndCGCard(handle), CG_OK);
  EXPECT_EQ(EndCGCard(handles[0]), CG_ERR_INVALID_HANDLE) << "a closed handle";
  EXPECT_EQ(CGSetVideoFormat(handles[0], 1), CG_ERR_INVALID_HANDLE);
  HCG reopened = 0;
  ASSERT_EQ(BeginCGCard(1, &reopened), CG_OK);
  EXPECT_NE(reopened, handles[0]) << "every open gives a new handle";
  EXPECT_EQ(EndCGCard(reopened), CG_OK);
  EXPECT_EQ(EndCGCard(0), CG_ERR_INVALID_HANDLE);
}

// The checks every SDK makes are the table of tests/channel/test_card_contract.cpp,
// run on vivid in the guest; the V4L2 SDK's own: a source names an input of
// the device, and a standard the device lacks is stored only.
TEST_F(ContractTest, SourcesNameInputsOfTheDevice) {
  const HCG h = Open(1);
  EXPECT_EQ(CGSetVideoSource(h, 0, 3), CG_ERR_INVALID_ARGUMENT) << "vivid has inputs 0 to 2";
  EXPECT_EQ(CGSetVideoSource(h, 7, 0), CG_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(CGSetVideoSource(h, 0, 1), CG_OK);
  EXPECT_EQ(CGSetVideoStandard(h, 99), CG_OK) << "an unknown standard is stored";
}

// CGGetCardInfo tells the device as v4l2-ctl shows it (vivid loaded as the
// guest loads it: inputs TV, S-Video, S-Video, and some 80 formats in one
// range of sizes), and asking a card that streams leaves it streaming.
TEST_F(ContractTest, CardInfoDescribesTheDeviceAndLeavesAStreamingCardAlone) {
  const std::string device = vivid::Devices()[1];
  tagCG_CARD_INFO info;
  ASSERT_EQ(CGGetCardInfo(2, &info, sizeof info), CG_OK);
  EXPECT_EQ(info.device, device);
  EXPECT_STREQ(info.driver, "vivid");
  EXPECT_EQ(std::string(info.bus).rfind("platform:vivid-", 0), 0u) << info.bus;
  ASSERT_EQ(info.inputCount, 3);
  const struct {
    const char* name;
    int type, typeIndex;
  } inputs[] = {{"TV 0", CG_INPUT_TUNER, 0},
                {"S-Video 0", CG_INPUT_CAMERA, 0},
                {"S-Video 1", CG_INPUT_CAMERA, 1}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_STREQ(info.inputs[k].name, inputs[k].name);
    EXPECT_EQ(info.inputs[k].type, inputs[k].type) << k;
    EXPECT_EQ(info.inputs[k].typeIndex, inputs[k].typeIndex) << k;
  }
  EXPECT_EQ(info.currentInput, 1) << "ResetAll puts every card on input 1";
  EXPECT_EQ(info.signal, 1);
  EXPECT_GE(info.formatCount, 10);
  EXPECT_EQ(info.formatCount, std::min(info.formatTotal, CG_INFO_MAX_FORMATS));
  bool yuyv = false;
  for (int f = 0; f < info.formatCount; ++f) {
    const tagCG_FORMAT_INFO& format = info.formats[f];
    if (std::string(format.code) != "YUYV") continue;
    yuyv = true;
    EXPECT_EQ(format.videoFormat, VIDEO_FORMAT_YUV422);
    ASSERT_EQ(format.sizeCount, 1);
    const tagCG_FRAME_SIZES& sizes = format.sizes[0];
    EXPECT_TRUE(sizes.minWidth <= 768 && 768 <= sizes.maxWidth && sizes.stepWidth >= 1);
    EXPECT_TRUE(sizes.minHeight <= 576 && 576 <= sizes.maxHeight && sizes.stepHeight >= 1);
  }
  EXPECT_TRUE(yuyv);

  // Signal and input as the device has them now, asked anew.
  vivid::Device direct(device);
  ASSERT_TRUE(direct.SetInput(2));
  const v4l2_queryctrl mode = direct.Find("Standard Signal Mode");
  ASSERT_NE(mode.id, 0u);
  ASSERT_TRUE(direct.Set(mode.id, 1));  // no signal
  ASSERT_EQ(CGGetCardInfo(2, &info, sizeof info), CG_OK);
  EXPECT_EQ(info.currentInput, 2);
  EXPECT_EQ(info.signal, 0);
  ASSERT_TRUE(
      direct.Set(mode.id, 0));  // vivid keeps the mode per input: ResetAll sees input 1 only
  ASSERT_TRUE(direct.SetInput(1));

  const HCG h = Open(1);
  Program(h, VIDEO_FORMAT_RGB888, 64, 48);
  Snapper snapper;
  Start(h, snapper, VIDEO_FORMAT_RGB888, 64, 48, 0);
  ASSERT_TRUE(snapper.WaitFor(2));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(CGGetCardInfo(1, &info, sizeof info), CG_OK);
  EXPECT_EQ(info.currentInput, 1);
  const size_t before = snapper.Count();
  EXPECT_TRUE(snapper.WaitFor(before + 3)) << "frames go on after the questions";
  EXPECT_EQ(CGCloseSnapEx(h), CG_OK);
  EXPECT_EQ(CGGetCardInfo(5, &info, sizeof info), CG_ERR_NO_CARD);
}

// Four cards at once at the channel layer's offsets: every callback on a
// thread of the SDK with its card's context, slots in turn, frame numbers
// rising, and the frame showing vivid's colour bars.
TEST_F(ContractTest, FourCardsSnapColourBarsIntoTheirSlots) {
  constexpr int kWidth = 768, kHeight = 576, kFormat = 1;
  Snapper snappers[4];
  HCG handles[4];
  for (int i = 0; i < 4; ++i) {
    handles[i] = Open(i + 1);
    Program(handles[i], kFormat, kWidth, kHeight);
  }
  for (int i = 0; i < 4; ++i)
    Start(handles[i], snappers[i], kFormat, kWidth, kHeight, i * kSlots * kWidth * kHeight * 3);
  for (Snapper& s : snappers) ASSERT_TRUE(s.WaitFor(6));
  for (HCG h : handles) EXPECT_EQ(CGCloseSnapEx(h), CG_OK);
  for (int i = 0; i < 4; ++i) {
    Snapper& s = snappers[i];
    std::lock_guard<std::mutex> lock(s.mutex);
    EXPECT_EQ(s.transformStatus, CG_OK);
    EXPECT_TRUE(vivid::ShowsColourBars(s.last)) << "card " << i + 1;
    for (size_t k = 0; k < s.infos.size(); ++k) {
      EXPECT_EQ(s.infos[k].cardHandle, handles[i]);
      EXPECT_EQ(s.infos[k].context, &s);
      EXPECT_EQ(s.infos[k].slotIndex, static_cast<int>(k % kSlots));
      EXPECT_NE(s.threads[k], std::this_thread::get_id());
      if (k == 0) {
        EXPECT_EQ(s.infos[k].frameNumber, 1);
      } else {
        // Sequence numbers may skip under load: rising, not +1.
        EXPECT_GT(s.infos[k].frameNumber, s.infos[k - 1].frameNumber);
      }
    }
  }
}

// Every format, at a size the device gives and at one below its smallest
// (48 x 32), scaled in software: the frame converts back to the bars.
class FormatTest : public ContractTest, public ::testing::WithParamInterface<int> {};

TEST_P(FormatTest, FramesHaveTheFormatsLayoutAndTheExactSize) {
  const int format = GetParam();
  const HCG h = Open(2);
  for (const cv::Size size : {cv::Size(352, 288), cv::Size(40, 24)}) {
    for (int bitCount : {24, 8}) {
      Snapper snapper;
      Program(h, format, size.width, size.height);
      Start(h, snapper, format, size.width, size.height, 0, bitCount);
      ASSERT_TRUE(snapper.WaitFor(3));
      ASSERT_EQ(CGCloseSnapEx(h), CG_OK);
      const cv::Mat picture = snapper.Last();
      ASSERT_EQ(picture.cols, size.width);
      ASSERT_EQ(picture.rows, size.height);
      const bool grey = format == 5 || format == 6;
      // Small frames blur the bars' edges; their centres stay.
      const double tolerance = size.width < 100 ? 24 : 14;
      if (bitCount == 8 || grey) {
        cv::Mat luma = picture;
        if (bitCount == 24) cv::extractChannel(picture, luma, 1);
        EXPECT_TRUE(vivid::ShowsGreyBars(luma, tolerance + (format == 2 || format == 3 ? 6 : 0)))
            << "format " << format << " to " << bitCount;
      } else {
        // 15 and 16 bits lose the low bits of each colour.
        EXPECT_TRUE(
            vivid::ShowsColourBars(picture, tolerance + (format == 2 || format == 3 ? 8 : 0)))
            << "format " << format;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::Range(0, 7));

TEST_F(ContractTest, AdjustmentsReachTheDeviceControlsOnTheirRanges) {
  const HCG h = Open(3);
  const vivid::Device device(vivid::Devices()[2]);
  ASSERT_TRUE(device.ok());
  ASSERT_EQ(CGSetVideoSource(h, 0, 1), CG_OK);
  const uint32_t ids[] = {V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_HUE,
                          V4L2_CID_SATURATION};
  for (int item = 1; item <= 4; ++item) {
    const v4l2_queryctrl range = device.Query(ids[item - 1]);
    ASSERT_NE(range.id, 0u);
    for (int value : {0, 60, 128, 200, 255}) {
      ASSERT_EQ(CGAdjustVideo(h, item, value), CG_OK);
      EXPECT_EQ(device.Get(ids[item - 1]),
                vessaro::cgv4l2::ControlValue(value, {range.minimum, range.maximum, range.step}))
          << "item " << item << " value " << value;
    }
  }
  const v4l2_queryctrl contrast = device.Query(V4L2_CID_CONTRAST);
  if (contrast.minimum == 0 && contrast.maximum == 255) {
    ASSERT_EQ(CGAdjustVideo(h, 2, 77), CG_OK);
    EXPECT_EQ(device.Get(V4L2_CID_CONTRAST), 77) << "0..255 maps onto itself";
  }
  const v4l2_queryctrl hue = device.Query(V4L2_CID_HUE);
  ASSERT_EQ(CGAdjustVideo(h, 3, 128), CG_OK);
  EXPECT_EQ(device.Get(V4L2_CID_HUE), hue.minimum + (hue.maximum - hue.minimum + 1) / 2)
      << "128 is the middle";
}

TEST_F(ContractTest, SaturationZeroTurnsTheBarsGrey) {
  constexpr int kWidth = 384, kHeight = 288;
  const HCG h = Open(3);
  Program(h, 1, kWidth, kHeight);
  ASSERT_EQ(CGAdjustVideo(h, 4, 0), CG_OK);
  Snapper snapper;
  Start(h, snapper, 1, kWidth, kHeight, 0);
  ASSERT_TRUE(snapper.WaitFor(4));
  ASSERT_EQ(CGCloseSnapEx(h), CG_OK);
  const std::vector<cv::Scalar> means = vivid::BarMeans(snapper.Last());
  for (int bar = 0; bar < 8; ++bar) {
    EXPECT_NEAR(means[bar][0], means[bar][1], 8) << bar;
    EXPECT_NEAR(means[bar][1], means[bar][2], 8) << bar;
  }
  EXPECT_GT(means[0][1] - means[7][1], 100) << "still bars of different luma";
}

// Some devices shift a control's range per input (vivid's brightness by 128
// per input number): the adjustment keeps its meaning after the change.
TEST_F(ContractTest, AnInputChangeSelectsTheInputAndReadsTheRangesAgain) {
  const HCG h = Open(4);
  const vivid::Device device(vivid::Devices()[3]);
  ASSERT_EQ(CGSetVideoSource(h, 0, 1), CG_OK);
  ASSERT_EQ(device.Input(), 1);
  ASSERT_EQ(CGAdjustVideo(h, 1, 255), CG_OK);
  const int32_t onInput1 = device.Get(V4L2_CID_BRIGHTNESS);
  EXPECT_EQ(onInput1, device.Query(V4L2_CID_BRIGHTNESS).maximum);

  ASSERT_EQ(CGSetVideoSource(h, 0, 2), CG_OK);
  EXPECT_EQ(device.Input(), 2);
  const v4l2_queryctrl range = device.Query(V4L2_CID_BRIGHTNESS);
  EXPECT_EQ(device.Get(V4L2_CID_BRIGHTNESS), range.maximum) << "255 is the new range's maximum";
  ASSERT_EQ(CGAdjustVideo(h, 1, 0), CG_OK);
  EXPECT_EQ(device.Get(V4L2_CID_BRIGHTNESS), range.minimum);
  ASSERT_EQ(CGAdjustVideo(h, 1, 128), CG_OK);

  // Cameras only: S-Video inputs 1 and 2 are the first and second camera.
  ASSERT_EQ(CGSetVideoSource(h, 1, 0), CG_OK);
  EXPECT_EQ(device.Input(), 1);
  ASSERT_EQ(CGSetVideoSource(h, 2, 0), CG_OK);
  EXPECT_EQ(device.Input(), 0) << "the TV input is the first tuner";

  // And the picture of the selected S-Video input after the change.
  ASSERT_EQ(CGSetVideoSource(h, 0, 2), CG_OK);
  Program(h, 1, 320, 240);
  ASSERT_EQ(CGSetVideoSource(h, 0, 2), CG_OK);
  Snapper snapper;
  Start(h, snapper, 1, 320, 240, 0);
  ASSERT_TRUE(snapper.WaitFor(3));
  ASSERT_EQ(CGCloseSnapEx(h), CG_OK);
  EXPECT_TRUE(vivid::ShowsColourBars(snapper.Last()));
}

// Closing while frames stream, with a callback in flight: the close returns
// only after it, no callback follows, and the card starts again cleanly.
TEST_F(ContractTest, ClosingWhileStreamingWaitsForTheCallbackInFlight) {
  const HCG h = Open(1);
  Program(h, 0, 320, 240);
  Snapper snapper;
  snapper.callbackDelay = 150ms;
  Start(h, snapper, 0, 320, 240, 0);
  ASSERT_TRUE(snapper.WaitFor(1));
  while (!snapper.inCallback) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(CGCloseSnapEx(h), CG_OK);
  EXPECT_FALSE(snapper.inCallback) << "the callback in flight has returned";
  const size_t count = snapper.Count();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(snapper.Count(), count) << "no callback after the close";

  // Again, and then the card itself closed while it snaps.
  Snapper second;
  Start(h, second, 0, 320, 240, 0);
  ASSERT_TRUE(second.WaitFor(2));
  {
    std::lock_guard<std::mutex> lock(second.mutex);
    EXPECT_EQ(second.infos.front().frameNumber, 1) << "numbers start again with every start";
  }
  ASSERT_EQ(EndCGCard(h), CG_OK);
  handles_.clear();
  const size_t after = second.Count();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(second.Count(), after);
  HCG again = 0;
  ASSERT_EQ(BeginCGCard(1, &again), CG_OK) << "the device was let go";
  handles_.push_back(again);
}

}  // namespace
