// SPDX-License-Identifier: LGPL-2.1-or-later
// GetChannelImage: one channel's picture, the very bytes GetCaptureImage
// hands out for it; the caller's picture refilled in place or replaced; the
// calls that give nothing; the figures GetPictureFrameInfo then shows; and
// one thread per channel taking pictures at once.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ChannelLimits.h"
#include "Gen2Fixture.h"
#include "MessageBox.h"
#include "StampedFrames.h"

namespace vessaro {
namespace {

using testing::StampedFrames;

std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & 0xff);
  return bytes;
}

/// Both pictures have the same shape and the same pixel bytes (the padding
/// at the end of each row is no pixel's).
::testing::AssertionResult SameBytes(const IplImage* a, const IplImage* b) {
  if (a->width != b->width || a->height != b->height || a->nChannels != b->nChannels ||
      a->depth != b->depth)
    return ::testing::AssertionFailure()
           << a->width << " x " << a->height << " x " << a->nChannels << " against " << b->width
           << " x " << b->height << " x " << b->nChannels;
  const size_t rowBytes = static_cast<size_t>(a->width) * a->nChannels;
  for (int y = 0; y < a->height; ++y) {
    if (std::memcmp(a->imageData + static_cast<size_t>(y) * a->widthStep,
                    b->imageData + static_cast<size_t>(y) * b->widthStep, rowBytes) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
  }
  return ::testing::AssertionSuccess();
}

int Middle(const IplImage& picture) {
  return reinterpret_cast<const uint8_t*>(
      picture.imageData)[static_cast<size_t>(picture.height / 2) * picture.widthStep +
                         picture.width / 2 * picture.nChannels];
}

/// A picture of the host's, released when the test ends.
struct Picture {
  IplImage* image = nullptr;
  Picture() = default;
  explicit Picture(IplImage* made) : image(made) {}
  ~Picture() { cvReleaseImage(&image); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
};

class ChannelImageTest : public Gen2Test {
 protected:
  /// Writes the settings, constructs, programs and starts snapping; the
  /// cards deliver frames only when told.
  void Start(const std::vector<ChannelXml>& channels, int videoFormat = VIDEO_FORMAT_RGB888) {
    WriteConfig(channels, videoFormat);
    object = std::make_unique<CVessaro>();
    object->InitCard();
    ASSERT_EQ(object->Capture(), CardCapturing);
  }
  VessaroFrameInfo OfPicture(int channel) {
    VessaroFrameInfo info{-9, -9, -9, -9};
    EXPECT_EQ(object->GetPictureFrameInfo(channel, &info), 1) << "channel " << channel;
    return info;
  }

  std::unique_ptr<CVessaro> object;
};

// --- the same picture as GetCaptureImage -----------------------------------

struct ShapeCase {
  const char* name;
  ChannelXml channel;
  bool nothingLeft = false;  // the margins leave nothing of the turned picture
};

ChannelXml Shape(int width, int height, int rotate, int left, int right, int top, int bottom) {
  ChannelXml c = Sized(width, height, rotate);
  c.cropLeft = left;
  c.cropRight = right;
  c.cropTop = top;
  c.cropBottom = bottom;
  return c;
}

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class ChannelImageShapeTest : public ChannelImageTest,
                              public ::testing::WithParamInterface<ShapeCase> {};

// The case's channel sits third among channels of other shapes, each with a
// frame of its own, so that a picture made from another channel's frame or
// settings shows. The channel pictures are taken first: an empty crop is
// reported once, whichever call meets it first.
TEST_P(ChannelImageShapeTest, PictureIsGetCaptureImagesByteForByte) {
  const ChannelXml channel = GetParam().channel;
  const std::vector<ChannelXml> channels{Sized(40, 30, ROTATE_CW90), Shape(52, 36, 3, 2, 5, 1, 4),
                                         channel, Sized(33, 21, ROTATE_180)};
  for (int format : {VIDEO_FORMAT_ALL8, VIDEO_FORMAT_RGB888}) {
    SCOPED_TRACE(format == VIDEO_FORMAT_ALL8 ? "8-bit" : "24-bit");
    CGSimReset(kMaxChannels);
    messages.clear();
    Start(channels, format);
    const int pixelBytes = format == VIDEO_FORMAT_ALL8 ? 1 : 3;
    for (int card = 1; card <= kMaxChannels; ++card) {
      const ChannelXml& c = channels[card - 1];
      const std::vector<uint8_t> frame = RandomBytes(
          static_cast<size_t>(c.width) * c.height * pixelBytes, static_cast<unsigned>(card));
      CGSimSetFrame(card, frame.data(), frame.size());
      ASSERT_EQ(CGSimDeliverFrames(card, 1), 1);
    }

    std::vector<Picture> mine(kMaxChannels);
    for (int i = 0; i < kMaxChannels; ++i) ASSERT_EQ(object->GetChannelImage(i, &mine[i].image), 1);
    Pictures all;
    object->GetCaptureImage(&all.images);
    ASSERT_EQ(all.size(), size_t{kMaxChannels});
    for (int i = 0; i < kMaxChannels; ++i) {
      ASSERT_NE(mine[i].image, nullptr);
      EXPECT_EQ(mine[i].image->nChannels, pixelBytes);
      EXPECT_TRUE(SameBytes(mine[i].image, all[i])) << "channel " << i;
    }
    EXPECT_EQ(messages.withCaption(boundary::kCaptionSettings).size(),
              GetParam().nothingLeft ? 1u : 0u);
    object.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelImageShapeTest,
    ::testing::Values(
        ShapeCase{"Plain", Shape(64, 48, ROTATE_NONE, 0, 0, 0, 0)},
        ShapeCase{"PlainOddWidth", Shape(61, 17, ROTATE_NONE, 0, 0, 0, 0)},
        ShapeCase{"Cropped", Shape(64, 48, ROTATE_NONE, 3, 5, 2, 7)},
        ShapeCase{"CroppedOnTheLeftOnly", Shape(61, 17, ROTATE_NONE, 9, 0, 0, 0)},
        ShapeCase{"QuarterTurn", Shape(64, 48, ROTATE_CW90, 0, 0, 0, 0)},
        ShapeCase{"CounterQuarterTurn", Shape(63, 45, ROTATE_CCW90, 0, 0, 0, 0)},
        ShapeCase{"HalfTurn", Shape(61, 47, ROTATE_180, 0, 0, 0, 0)},
        ShapeCase{"QuarterTurnCropped", Shape(64, 48, ROTATE_CW90, 4, 1, 6, 3)},
        ShapeCase{"CounterQuarterTurnCropped", Shape(63, 45, ROTATE_CCW90, 0, 7, 11, 0)},
        ShapeCase{"HalfTurnCropped", Shape(61, 47, ROTATE_180, 1, 2, 3, 4)},
        ShapeCase{"MarginsLeaveNothing", Shape(40, 30, ROTATE_CW90, 15, 15, 0, 0), true}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// --- the caller's picture ----------------------------------------------------

// A picture of the right shape is refilled, not made anew: the same header
// and pixels, and a mark the library's own pictures never carry survives.
TEST_F(ChannelImageTest, PictureOfTheRightShapeIsRefilledInPlace) {
  ChannelXml turnedAndCropped = Shape(40, 30, ROTATE_CCW90, 0, 0, 5, 0);
  Start({Sized(40, 30), turnedAndCropped}, VIDEO_FORMAT_ALL8);
  Picture plain, turned;
  ASSERT_EQ(object->GetChannelImage(0, &plain.image), 1);
  ASSERT_EQ(object->GetChannelImage(1, &turned.image), 1);
  EXPECT_EQ(turned.image->width, 30);
  EXPECT_EQ(turned.image->height, 35);
  IplImage* const headers[] = {plain.image, turned.image};
  char* const pixels[] = {plain.image->imageData, turned.image->imageData};
  plain.image->ID = turned.image->ID = 77;

  for (int call = 1; call <= 3; ++call) {
    for (int card = 1; card <= 2; ++card) {
      const std::vector<uint8_t> frame(40 * 30, static_cast<uint8_t>(card * 10 + call));
      CGSimSetFrame(card, frame.data(), frame.size());
      ASSERT_EQ(CGSimDeliverFrames(card, 1), 1);
    }
    Picture* const pictures[] = {&plain, &turned};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(object->GetChannelImage(i, &pictures[i]->image), 1);
      EXPECT_EQ(pictures[i]->image, headers[i]) << i;
      EXPECT_EQ(pictures[i]->image->imageData, pixels[i]) << i;
      EXPECT_EQ(pictures[i]->image->ID, 77) << i;
      EXPECT_EQ(cvAvg(pictures[i]->image).val[0], (i + 1) * 10.0 + call) << i;
    }
  }
}

// Pictures of another size, depth, channel count or row step, with a region
// of interest, or none at all are released (a leak or a double release
// fails the sanitizer builds) and replaced by a picture of the right shape.
TEST_F(ChannelImageTest, PictureOfAnotherShapeIsReplaced) {
  Start({Sized(40, 30)});
  const std::vector<uint8_t> frame(40 * 30 * 3, 9);
  CGSimSetFrame(1, frame.data(), frame.size());
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  IplImage* withRegion = cvCreateImage(cvSize(40, 30), IPL_DEPTH_8U, 3);
  cvSetImageROI(withRegion, cvRect(1, 1, 5, 5));
  IplImage* otherStep = cvCreateImageHeader(cvSize(40, 30), IPL_DEPTH_8U, 3);
  otherStep->widthStep = 128;
  otherStep->imageSize = 128 * 30;
  cvCreateData(otherStep);
  IplImage* const shapes[] = {cvCreateImage(cvSize(41, 30), IPL_DEPTH_8U, 3),
                              cvCreateImage(cvSize(40, 31), IPL_DEPTH_8U, 3),
                              cvCreateImage(cvSize(40, 30), IPL_DEPTH_8U, 1),
                              cvCreateImage(cvSize(40, 30), IPL_DEPTH_16U, 3),
                              withRegion,
                              otherStep,
                              nullptr};
  for (IplImage* shape : shapes) {
    Picture picture(shape);
    ASSERT_EQ(object->GetChannelImage(0, &picture.image), 1);
    ASSERT_NE(picture.image, nullptr);
    EXPECT_EQ(picture.image->width, 40);
    EXPECT_EQ(picture.image->height, 30);
    EXPECT_EQ(picture.image->nChannels, 3);
    EXPECT_EQ(picture.image->depth, IPL_DEPTH_8U);
    EXPECT_EQ(picture.image->roi, nullptr);
    EXPECT_EQ(cvAvg(picture.image).val[0], 9.0);
  }
  EXPECT_TRUE(messages.messages().empty());
}

// --- calls that give nothing ---------------------------------------------------

// Channels outside those in use, a channel without frame buffer, a null
// out-parameter and an unconfigured object: 0, the caller's picture untouched
// (still the caller's to release) and the picture figures as they were.
TEST_F(ChannelImageTest, ChannelsNotInUseOrWithoutBufferGiveNothingAndChangeNothing) {
  Picture kept(cvCreateImage(cvSize(8, 8), IPL_DEPTH_8U, 1));
  IplImage* const held = kept.image;
  {
    CVessaro unconfigured;  // no settings file
    EXPECT_EQ(unconfigured.GetChannelImage(0, &kept.image), 0);
    EXPECT_EQ(kept.image, held);
  }
  Start({Sized(64, 48), Sized(0, 24), Sized(32, 24)});
  ASSERT_EQ(CGSimDeliverFrames(1, 2), 2);
  ASSERT_EQ(CGSimDeliverFrames(3, 1), 1);
  Pictures all;
  object->GetCaptureImage(&all.images);
  ASSERT_EQ(all.size(), 1u);  // the channel without buffer ends the walk
  messages.clear();
  for (int channel : {-1, 1, 3, 4, kMaxChannels + 7}) {
    EXPECT_EQ(object->GetChannelImage(channel, &kept.image), 0) << channel;
    EXPECT_EQ(kept.image, held) << channel;
  }
  EXPECT_EQ(object->GetChannelImage(0, nullptr), 0);
  EXPECT_EQ(OfPicture(0).frameNumber, 2);
  EXPECT_EQ(OfPicture(1).frameNumber, -1);
  EXPECT_EQ(OfPicture(2).frameNumber, -1);
  EXPECT_TRUE(messages.messages().empty());

  // A channel after the one without buffer still has its own picture.
  Picture third;
  ASSERT_EQ(object->GetChannelImage(2, &third.image), 1);
  EXPECT_EQ(third.image->width, 32);
  EXPECT_EQ(OfPicture(2).frameNumber, 1);
}

/// The process's address space in bytes, as RLIMIT_AS counts it.
[[maybe_unused]] size_t VirtualBytes() {  // not under the sanitizers
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Memory that runs out while a new picture is made: one "Error" box, 0, and
// the host's pointer null (its picture of the wrong shape already
// released), never left pointing at the released picture. Run in a fresh
// process (a death test re-running only this test), where no snap thread
// left a malloc arena whose reserved space could hold the picture beyond the
// limit. The sanitizers reserve far more address space than the limit
// allows: not under them.
TEST_F(ChannelImageTest, MemoryRunningOutLeavesTheHostNullNotAReleasedPicture) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits and sanitizers do not mix";
#else
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  if (saved.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "the address space is limited already";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto runOut = [&]() -> std::string {
    WriteConfig({Sized(kMaxFrameSide, kMaxFrameSide)});  // 48 MiB a picture
    object = std::make_unique<CVessaro>();               // never started: the picture is all zero
    IplImage* picture = cvCreateImage(cvSize(8, 8), IPL_DEPTH_8U, 3);
    malloc_trim(0);  // free memory at the heap's top would hold the picture
    rlimit tight = saved;
    tight.rlim_cur = VirtualBytes() + (16u << 20);
    messages.clear();
    if (setrlimit(RLIMIT_AS, &tight) != 0) return "setrlimit failed";
    const int result = object->GetChannelImage(0, &picture);
    setrlimit(RLIMIT_AS, &saved);
    if (result != 0) return "the call returned " + std::to_string(result);
    if (picture != nullptr) return "the host's pointer is not null";  // released memory
    const std::vector<testing::Message> boxes = messages.messages();
    if (boxes.size() != 1 || boxes[0].caption != boundary::kCaptionError ||
        boxes[0].text.rfind("CVessaro::GetChannelImage could not finish: ", 0) != 0)
      return "not one Error box naming the call";
    // With memory again, the next call makes the picture.
    if (object->GetChannelImage(0, &picture) != 1 || picture->width != kMaxFrameSide)
      return "no picture once memory is back";
    cvReleaseImage(&picture);
    return {};
  };
  EXPECT_EXIT(
      {
        const std::string fault = runOut();
        std::fprintf(stderr, "%s\n", fault.empty() ? "as expected" : fault.c_str());
        std::exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "as expected");
#endif
}

// --- the figures of the picture ---------------------------------------------------

// GetPictureFrameInfo names the frame the channel's picture holds; the
// other channels keep the figures of their last pictures.
TEST_F(ChannelImageTest, FiguresDescribeThePictureAndOtherChannelsKeepTheirs) {
  StampedFrames stamps;
  ASSERT_TRUE(stamps.ReplayOn(1));
  ASSERT_TRUE(stamps.ReplayOn(2));
  Start({Sized(64, 48), Sized(32, 24, ROTATE_CW90)}, VIDEO_FORMAT_ALL8);
  Picture first, second;
  ASSERT_EQ(object->GetChannelImage(1, &second.image), 1);
  EXPECT_EQ(OfPicture(1).frameNumber, -1);  // nothing delivered yet: all zero
  EXPECT_EQ(Middle(*second.image), 0);

  ASSERT_EQ(CGSimDeliverFrames(1, 2), 2);
  ASSERT_EQ(CGSimDeliverFrames(2, 5), 5);
  Pictures all;
  object->GetCaptureImage(&all.images);
  EXPECT_EQ(OfPicture(0).frameNumber, 2);
  EXPECT_EQ(OfPicture(1).frameNumber, 5);

  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  ASSERT_EQ(CGSimDeliverFrames(2, 1), 1);
  ASSERT_EQ(object->GetChannelImage(0, &first.image), 1);
  const VessaroFrameInfo info = OfPicture(0);
  VessaroFrameInfo now{};
  ASSERT_EQ(object->GetFrameInfo(0, &now), 1);
  EXPECT_EQ(info.frameNumber, 3);
  EXPECT_EQ(info.framesConverted, 3);
  EXPECT_EQ(info.captureTimeNs, now.captureTimeNs);
  EXPECT_TRUE(StampedFrames::Shows(Middle(*first.image), 3)) << Middle(*first.image);
  EXPECT_EQ(OfPicture(1).frameNumber, 5);  // kept: its picture still holds frame 5

  ASSERT_EQ(object->GetChannelImage(1, &second.image), 1);
  EXPECT_EQ(OfPicture(1).frameNumber, 6);
  EXPECT_TRUE(StampedFrames::Shows(Middle(*second.image), 6)) << Middle(*second.image);
  EXPECT_EQ(OfPicture(0).frameNumber, 3);
  object->Capture();
}

// One thread per channel takes that channel's pictures as fast as it can
// while four cards run free: each picture shows the frame its figures name.
// Under ThreadSanitizer this also shows that the calls for different
// channels share nothing unguarded.
TEST_F(ChannelImageTest, ThreadPerChannelGetsPicturesThatShowTheirFigures) {
  StampedFrames stamps;
  for (int card = 1; card <= kMaxChannels; ++card) ASSERT_TRUE(stamps.ReplayOn(card));
  CGSimSetTraceEnabled(0);
  CGSimSetFrameRate(300);
  Start({Sized(96, 64), Sized(96, 64, ROTATE_CW90), Shape(96, 64, ROTATE_NONE, 4, 4, 4, 4),
         Shape(96, 64, ROTATE_180, 1, 2, 3, 4)},
        VIDEO_FORMAT_ALL8);
  std::atomic<bool> failed{false};
  std::vector<int> checked(kMaxChannels, 0);
  auto serve = [&](int channel) {
    Picture picture;
    const auto start = std::chrono::steady_clock::now();
    // Half a second, and longer in a slow build until a few frames were seen.
    while (!failed && std::chrono::steady_clock::now() - start < std::chrono::seconds(30) &&
           (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500) ||
            checked[channel] < 5)) {
      if (object->GetChannelImage(channel, &picture.image) != 1) {
        failed = true;
        return;
      }
      VessaroFrameInfo info{};
      if (object->GetPictureFrameInfo(channel, &info) != 1) failed = true;
      if (info.frameNumber < 1) continue;
      if (!StampedFrames::Shows(Middle(*picture.image), info.frameNumber)) failed = true;
      ++checked[channel];
    }
  };
  std::vector<std::thread> threads;
  for (int channel = 0; channel < kMaxChannels; ++channel) threads.emplace_back(serve, channel);
  for (std::thread& thread : threads) thread.join();
  object->Capture();
  CGSimSetFrameRate(0);
  EXPECT_FALSE(failed);
  for (int channel = 0; channel < kMaxChannels; ++channel)
    EXPECT_GE(checked[channel], 5) << "channel " << channel;
}

}  // namespace
}  // namespace vessaro
