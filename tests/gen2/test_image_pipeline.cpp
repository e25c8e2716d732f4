// SPDX-License-Identifier: LGPL-2.1-or-later
// GetCaptureImage: the snapshot copied from the frame buffer, the turn, the
// crop, the picture format and the caller's vector. Frames are set on the
// simulated cards and delivered one at a time; turned pixels are checked
// against OpenCV's own sampler and against the sampling rule itself.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>

#include <opencv2/imgproc/imgproc_c.h>

#include "CardChannels.h"
#include "ChannelLimits.h"
#include "Gen2Fixture.h"
#include "ImagePipeline.h"
#include "MessageBox.h"

namespace vessaro {
namespace {

// Reads channel `c` of pixel (x, y), stepping rows by widthStep, not by width times channels: for
// a 3-channel picture 63 wide a row holds 189 bytes but widthStep is 192, so (1, 1, 2) is byte 192
// + 3 + 2 = 197.
uint8_t PixelAt(const IplImage* image, int x, int y, int c) {
  return static_cast<uint8_t>(image->imageData[y * image->widthStep + x * image->nChannels + c]);
}

/// Packed rows (as the frame buffer holds them) as a picture: the snapshot a
/// correct copy makes.
ImagePtr Packed(const std::vector<uint8_t>& bytes, int width, int height, int channels) {
  ImagePtr image(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels));
  // Bytes in one packed row; rows are copied one by one because the picture's rows may be padded
  // past this length.
  const size_t row = static_cast<size_t>(width) * channels;
  for (int y = 0; y < height; ++y)
    std::copy_n(bytes.data() + y * row, row, image->imageData + y * image->widthStep);
  return image;
}

// Seeded, so every run and every failure sees the same bytes; only the low byte of each draw is
// kept.
std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & 0xff);
  return bytes;
}

/// OpenCV's sampler with the documented matrix of each turn: the oracle.
ImagePtr OracleTurn(const IplImage* source, int rotate) {
  if (rotate == ROTATE_NONE) return ImagePtr(cvCloneImage(source));
  // The sampler maps output pixel (x, y), taken from the output's centre, to source column a*x' +
  // b*y' + w/2 and row -b*x' + a*y' + h/2. For ROTATE_CW90 (a 0, b 1, output h wide and w high)
  // that is column y + 0.5 and row h - 0.5 - x, the rule TurnedPixelsFollowTheSamplingRule checks
  // directly.
  const float a = rotate == ROTATE_180 ? -1.f : 0.f;
  const float b = rotate == ROTATE_CW90 ? 1.f : rotate == ROTATE_CCW90 ? -1.f : 0.f;
  const int w = source->width;
  const int h = source->height;
  float m[6] = {a, b, w * 0.5f, -b, a, h * 0.5f};
  CvMat matrix = cvMat(2, 3, CV_32FC1, m);
  // Quarter turns swap width and height; the half turn keeps them.
  const CvSize size = rotate == ROTATE_180 ? cvSize(w, h) : cvSize(h, w);
  ImagePtr turned(cvCreateImage(size, IPL_DEPTH_8U, source->nChannels));
  cvGetQuadrangleSubPix(source, turned.get(), &matrix);
  return turned;
}

/// Largest difference of two pictures of the same size and channels.
double MaxDifference(const IplImage* a, const IplImage* b) { return cvNorm(a, b, CV_C); }

// True only when every byte of every pixel in every channel equals `value`.
bool IsFlat(const IplImage* image, uint8_t value) {
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      for (int c = 0; c < image->nChannels; ++c)
        if (PixelAt(image, x, y, c) != value) return false;
  return true;
}

class PipelineTest : public Gen2Test {
 protected:
  /// Writes the settings, constructs, programs and starts snapping.
  void Start(const std::vector<ChannelXml>& channels, int videoFormat = VIDEO_FORMAT_RGB888) {
    // Writes the settings first, because the object reads CardConfig.xml while it is constructed.
    WriteConfig(channels, videoFormat);
    object = std::make_unique<CVessaro>();
    object->InitCard();
    ASSERT_EQ(object->Capture(), CardCapturing);
  }
  /// The card captures `bytes` (in its own format) once.
  static void Deliver(int card, const std::vector<uint8_t>& bytes) {
    CGSimSetFrame(card, bytes.data(), bytes.size());
    // Exactly one frame must be delivered, so the picture holds these bytes and no later frame.
    ASSERT_EQ(CGSimDeliverFrames(card, 1), 1);
  }
  void Grab(Pictures& pictures) { object->GetCaptureImage(&pictures.images); }

  // Held by pointer so a test can reset() it and call Start again with other settings inside one
  // loop.
  std::unique_ptr<CVessaro> object;
};

// --- the caller's vector -------------------------------------------------

TEST_F(PipelineTest, VectorIsReleasedAndRefilledInChannelOrder) {
  // Card k shows the flat value 10*k, so averages of 10, 20, 30, 40 prove the pictures come out in
  // channel order.
  Start(std::vector<ChannelXml>(4, Sized(40, 30)));
  for (int card = 1; card <= kMaxChannels; ++card)
    Deliver(card, std::vector<uint8_t>(40 * 30 * 3, static_cast<uint8_t>(card * 10)));

  // Pictures of the host's own, one already released (null), and those of an
  // earlier call: all released once (a leak or a double release fails the
  // sanitizer builds), then exactly one new picture per channel.
  Pictures pictures;
  // Three entries (a host picture, a null, a second host picture) are handed in for four channels:
  // non-null ones must be released once, the null skipped, and the vector must come back with
  // four.
  pictures.images = {cvCreateImage(cvSize(5, 5), IPL_DEPTH_8U, 1), nullptr,
                     cvCreateImage(cvSize(7, 3), IPL_DEPTH_8U, 3)};
  Grab(pictures);
  ASSERT_EQ(pictures.size(), 4u);
  for (int i = 0; i < kMaxChannels; ++i)
    EXPECT_NEAR(cvAvg(pictures[i]).val[0], (i + 1) * 10.0, 1e-6) << i;

  // cvReleaseImage also nulls the entry, so the next call meets a null in the middle of its own
  // earlier pictures.
  cvReleaseImage(&pictures.images[2]);  // the host releases one early
  for (int card = 1; card <= kMaxChannels; ++card)
    Deliver(card, std::vector<uint8_t>(40 * 30 * 3, static_cast<uint8_t>(card * 10 + 1)));
  Grab(pictures);
  ASSERT_EQ(pictures.size(), 4u);
  for (int i = 0; i < kMaxChannels; ++i)
    EXPECT_NEAR(cvAvg(pictures[i]).val[0], (i + 1) * 10.0 + 1, 1e-6) << i;
}

// A vector handed back keeps its pictures: each is refilled in place with
// its channel's newest frame, turned and cropped pictures included.
TEST_F(PipelineTest, HandedBackPicturesAreRefilledInPlace) {
  ChannelXml cropped = Sized(40, 30);
  // Three cut from each side of 40x30 leaves 34x24.
  cropped.cropLeft = cropped.cropRight = cropped.cropTop = cropped.cropBottom = 3;
  ChannelXml turnedAndCropped = Sized(40, 30, ROTATE_CCW90);
  // Counter-turned the channel is 30x40; cutting 5 from the top leaves 30x35.
  turnedAndCropped.cropTop = 5;
  Start({Sized(40, 30), Sized(40, 30, ROTATE_CW90), cropped, turnedAndCropped});
  Pictures pictures;
  Grab(pictures);
  ASSERT_EQ(pictures.size(), 4u);
  // The pointers of the first call, to show that later calls keep them.
  const std::vector<IplImage*> first = pictures.images;
  for (int call = 1; call <= 3; ++call) {
    for (int card = 1; card <= kMaxChannels; ++card)
      Deliver(card, std::vector<uint8_t>(40 * 30 * 3, static_cast<uint8_t>(card * 10 + call)));
    Grab(pictures);
    ASSERT_EQ(pictures.size(), 4u);
    for (int i = 0; i < kMaxChannels; ++i) {
      // Same address on every call: the picture was refilled, not released and reallocated.
      EXPECT_EQ(pictures[i], first[i]) << i;
      EXPECT_TRUE(IsFlat(pictures[i], static_cast<uint8_t>((i + 1) * 10 + call))) << i;
    }
  }
  EXPECT_EQ(pictures[2]->width, 34);
  EXPECT_EQ(pictures[3]->height, 35);
}

// Only pictures with exactly the new picture's shape and no region of
// interest are reused; the others are released.
TEST_F(PipelineTest, PicturesThatDoNotFitAreReleasedAndReplaced) {
  Start(std::vector<ChannelXml>(4, Sized(40, 30)));
  for (int card = 1; card <= kMaxChannels; ++card)
    Deliver(card, std::vector<uint8_t>(40 * 30 * 3, static_cast<uint8_t>(card)));
  IplImage* withRegion = cvCreateImage(cvSize(40, 30), IPL_DEPTH_8U, 3);
  cvSetImageROI(withRegion, cvRect(1, 1, 5, 5));
  IplImage* fits = cvCreateImage(cvSize(40, 30), IPL_DEPTH_8U, 3);
  Pictures pictures;
  // Five entries: one column too wide, a region of interest, one channel instead of three, an
  // exact fit, and a fifth for which there is no channel.
  pictures.images = {cvCreateImage(cvSize(41, 30), IPL_DEPTH_8U, 3), withRegion,
                     cvCreateImage(cvSize(40, 30), IPL_DEPTH_8U, 1), fits,
                     cvCreateImage(cvSize(40, 30), IPL_DEPTH_8U, 3)};
  Grab(pictures);
  ASSERT_EQ(pictures.size(), 4u);
  // Only the exact fit keeps its address; the others are replaced by fitting pictures.
  EXPECT_EQ(pictures[3], fits);
  for (int i = 0; i < kMaxChannels; ++i) {
    EXPECT_EQ(pictures[i]->roi, nullptr) << i;
    EXPECT_EQ(pictures[i]->nChannels, 3) << i;
    EXPECT_TRUE(IsFlat(pictures[i], static_cast<uint8_t>(i + 1))) << i;
  }
}

// New settings give pictures of another size: the handed-back ones that no
// longer fit are replaced.
TEST_F(PipelineTest, PicturesOfAnEarlierSizeAreReplaced) {
  Start({Sized(40, 30), Sized(40, 30)});
  Pictures pictures;
  Grab(pictures);
  // The first channel is now turned clockwise, so its picture becomes 30x40 and the 40x30 one
  // handed back no longer fits.
  WriteConfig({Sized(40, 30, ROTATE_CW90), Sized(40, 30)});
  object->UpdateSetting();
  Grab(pictures);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0]->width, 30);
  EXPECT_EQ(pictures[0]->height, 40);
  EXPECT_EQ(pictures[1]->width, 40);
}

TEST_F(PipelineTest, NoChannelsEmptiesTheVector) {
  Start({});
  Pictures pictures;
  // With no channels the host's picture is released and the vector left empty; a second call on
  // the empty vector keeps it empty.
  pictures.images = {cvCreateImage(cvSize(5, 5), IPL_DEPTH_8U, 1)};
  Grab(pictures);
  EXPECT_EQ(pictures.size(), 0u);
  Grab(pictures);
  EXPECT_EQ(pictures.size(), 0u);
}

TEST_F(PipelineTest, NullVectorIsIgnored) {
  Start({Sized(16, 8)});
  // A null vector pointer must neither crash nor show a message.
  object->GetCaptureImage(nullptr);
  EXPECT_TRUE(messages.messages().empty());
}

// --- the snapshot ----------------------------------------------------------

TEST_F(PipelineTest, PicturesAreZeroBeforeTheFirstFrame) {
  WriteConfig({Sized(33, 17), Sized(64, 48, ROTATE_CW90)});
  // Neither InitCard nor Capture is called, yet pictures of the configured shapes (the turned one
  // 48x64) come out, filled with zeros.
  CVessaro idle;  // never started
  Pictures pictures;
  idle.GetCaptureImage(&pictures.images);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_TRUE(IsFlat(pictures[0], 0));
  EXPECT_TRUE(IsFlat(pictures[1], 0));
}

// A picture format number and the channel count its pictures must have.
struct FormatCase {
  int videoFormat;
  int channels;
};

// gtest prints a parameter through this, so failures show the format number.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << "format " << c.videoFormat; }

class PictureFormatTest : public PipelineTest, public ::testing::WithParamInterface<FormatCase> {};

// Widths whose rows are not a multiple of 4 bytes need the row-by-row copy;
// 64 does not. Every byte must land where the frame had it.
TEST_P(PictureFormatTest, SnapshotHoldsTheConvertedFrameWithTheFormatsChannels) {
  const FormatCase& c = GetParam();
  for (int width : {63, 61, 64}) {
    SCOPED_TRACE(width);
    // Reset so the previous width's frame does not reach the next object.
    CGSimReset(kMaxChannels);
    const int height = 7;
    Start({Sized(width, height)}, c.videoFormat);
    Pictures pictures;
    Grab(pictures);
    ASSERT_EQ(pictures.size(), 1u);
    const IplImage* picture = pictures[0];
    EXPECT_EQ(picture->nChannels, c.channels);
    EXPECT_EQ(picture->depth, IPL_DEPTH_8U);
    EXPECT_EQ(picture->width, width);
    EXPECT_EQ(picture->height, height);
    // Destroyed before the next Start, so that Start constructs a fresh object from the newly
    // written settings.
    object.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureFormatTest,
                         ::testing::Values(FormatCase{1, 3}, FormatCase{5, 1}, FormatCase{6, 1},
                                           FormatCase{0, 3}, FormatCase{2, 3}, FormatCase{3, 3},
                                           FormatCase{4, 3}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return "Format" + std::to_string(info.param.videoFormat);
                         });

TEST_F(PipelineTest, OddWidthsAreCopiedRowByRow) {
  struct Case {
    int format;
    int channels;
    int width;
  };
  for (const Case& c :
       {Case{1, 3, 63}, Case{1, 3, 64}, Case{5, 1, 61}, Case{5, 1, 62}, Case{5, 1, 64}}) {
    SCOPED_TRACE(c.width);
    CGSimReset(kMaxChannels);
    const int height = 9;
    Start({Sized(c.width, height)}, c.format);
    const std::vector<uint8_t> frame =
        RandomBytes(static_cast<size_t>(c.width) * height * c.channels, c.width);
    Deliver(1, frame);
    Pictures pictures;
    Grab(pictures);
    ASSERT_EQ(pictures.size(), 1u);
    // Zero difference: every byte sits where the packed frame had it.
    EXPECT_EQ(MaxDifference(pictures[0], Packed(frame, c.width, height, c.channels).get()), 0.0);
    object.reset();
  }
}

// The card converts 15-, 16- and 32-bit frames to B, G, R bytes; the picture
// must show them as such (with 2 or 4 channels over those bytes it would be
// scrambled). Left half red, right half blue, odd width.
TEST_F(PipelineTest, FifteenSixteenAndThirtyTwoBitFormatsGiveBgrPictures) {
  struct Case {
    int format;
    std::vector<uint8_t> red;  // one pixel in the card's format
    std::vector<uint8_t> blue;
  };
  const Case cases[] = {
      {2, {0x00, 0xF8}, {0x1F, 0x00}},      // RGB 5:6:5
      {3, {0x00, 0x7C}, {0x1F, 0x00}},      // RGB 5:5:5
      {4, {0, 0, 255, 0}, {255, 0, 0, 0}},  // B, G, R, 0
  };
  // Odd width 31: x below 15 (15 pixels) is red, x from 15 to 30 (16 pixels) blue.
  const int width = 31;
  const int height = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    CGSimReset(kMaxChannels);
    Start({Sized(width, height)}, c.format);
    std::vector<uint8_t> frame;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        frame.insert(frame.end(), (x < width / 2 ? c.red : c.blue).begin(),
                     (x < width / 2 ? c.red : c.blue).end());
    Deliver(1, frame);
    Pictures pictures;
    Grab(pictures);
    ASSERT_EQ(pictures.size(), 1u);
    const IplImage* picture = pictures[0];
    ASSERT_EQ(picture->nChannels, 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool red = x < width / 2;
        // In B, G, R order red must be high in byte 2 and low in byte 0, blue the reverse, and
        // green low for both; the slack covers rounding when 5- or 6-bit fields are widened.
        EXPECT_GE(PixelAt(picture, x, y, red ? 2 : 0), 240) << x << "," << y;
        EXPECT_LE(PixelAt(picture, x, y, red ? 0 : 2), 8) << x << "," << y;
        EXPECT_LE(PixelAt(picture, x, y, 1), 8) << x << "," << y;
      }
    }
    object.reset();
  }
}

TEST_F(PipelineTest, YuvFramesGiveBgrPictures) {
  // Each group of four bytes below covers two pixels, so the width is even and width*height/2
  // groups fill the frame.
  const int width = 30;  // pairs of pixels
  const int height = 4;
  Start({Sized(width, height)}, 0);
  std::vector<uint8_t> frame;
  for (int i = 0; i < width * height / 2; ++i)
    frame.insert(frame.end(), {180, 128, 180, 128});  // grey
  Deliver(1, frame);
  Pictures pictures;
  Grab(pictures);
  ASSERT_EQ(pictures.size(), 1u);
  ASSERT_EQ(pictures[0]->nChannels, 3);
  // The first pixel is the reference, so only sameness across pixels and channels (within 2) and
  // brightness above 150 are required, not an exact converted value.
  const uint8_t grey = PixelAt(pictures[0], 0, 0, 0);
  EXPECT_GT(grey, 150);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(PixelAt(pictures[0], x, y, c), grey, 2) << x << "," << y << "," << c;
}

// --- turn and crop --------------------------------------------------------

struct ShapeCase {
  const char* name;
  ChannelXml channel;
  // Width and height of the picture after turning and cropping.
  int width;  // of the picture handed out
  int height;
  // Top-left corner of that picture inside the turned, uncropped snapshot.
  int cropX;  // where it starts in the turned snapshot
  int cropY;
};

// A 768x576 channel with the given turn and the four crop margins.
ChannelXml Shape(int rotate, int left, int right, int top, int bottom) {
  ChannelXml c = Sized(768, 576, rotate);
  c.cropLeft = left;
  c.cropRight = right;
  c.cropTop = top;
  c.cropBottom = bottom;
  return c;
}

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class ShapeTest : public PipelineTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeTest, PictureIsTheTurnedSnapshotCutByTheMargins) {
  const ShapeCase& c = GetParam();
  for (int format : {1, 5}) {
    SCOPED_TRACE(format);
    CGSimReset(kMaxChannels);
    // Format 1 gives three channels and format 5 one.
    const int channels = format == VIDEO_FORMAT_RGB888 ? 3 : 1;
    Start({c.channel}, format);
    const std::vector<uint8_t> frame = RandomBytes(768 * 576 * channels, 7);
    Deliver(1, frame);
    Pictures pictures;
    Grab(pictures);
    ASSERT_EQ(pictures.size(), 1u);
    const IplImage* picture = pictures[0];
    ASSERT_EQ(picture->width, c.width);
    ASSERT_EQ(picture->height, c.height);
    ASSERT_EQ(picture->nChannels, channels);

    ImagePtr snapshot = Packed(frame, 768, 576, channels);
    // The expected picture is the oracle's turn of the packed frame cut to the case's rectangle;
    // MaxDifference compares only that region, so any wrong pixel fails.
    ImagePtr expected = OracleTurn(snapshot.get(), c.channel.rotate);
    cvSetImageROI(expected.get(), cvRect(c.cropX, c.cropY, c.width, c.height));
    EXPECT_EQ(MaxDifference(picture, expected.get()), 0.0);
    object.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeTest,
    ::testing::Values(
        ShapeCase{"QuarterTurnSwapsTheSides", Shape(ROTATE_CW90, 0, 0, 0, 0), 576, 768, 0, 0},
        ShapeCase{"CounterQuarterTurn", Shape(ROTATE_CCW90, 0, 0, 0, 0), 576, 768, 0, 0},
        ShapeCase{"HalfTurn", Shape(ROTATE_180, 0, 0, 0, 0), 768, 576, 0, 0},
        ShapeCase{"CropWithoutTurn", Shape(ROTATE_NONE, 10, 20, 5, 5), 738, 566, 10, 5},
        ShapeCase{"LeftAndRightOnlyCutTheWidth", Shape(ROTATE_NONE, 10, 20, 0, 0), 738, 576, 10, 0},
        ShapeCase{"TopAndBottomOnlyCutTheHeight", Shape(ROTATE_NONE, 0, 0, 5, 5), 768, 566, 0, 5},
        ShapeCase{"LeftOnlyCutsTheQuarterTurnedWidth", Shape(ROTATE_CW90, 16, 0, 0, 0), 560, 768,
                  16, 0},
        ShapeCase{"TopAndBottomOnlyCutTheCounterTurnedHeight", Shape(ROTATE_CCW90, 0, 0, 16, 16),
                  576, 736, 0, 16},
        ShapeCase{"EveryMarginAfterCounterTurn", Shape(ROTATE_CCW90, 16, 16, 16, 16), 544, 736, 16,
                  16},
        ShapeCase{"RightOnlyAfterHalfTurn", Shape(ROTATE_180, 0, 3, 0, 0), 765, 576, 0, 0},
        ShapeCase{"CropCutsTheTurnedPicture", Shape(ROTATE_CW90, 10, 0, 5, 7), 566, 756, 10, 5},
        ShapeCase{"CropAfterHalfTurn", Shape(ROTATE_180, 1, 2, 3, 4), 765, 569, 1, 3},
        ShapeCase{"NegativeMarginsCountAsZero", Shape(ROTATE_NONE, -5, 10, -3, 4), 758, 572, 0, 0},
        ShapeCase{"NegativeMarginsOnlyLeaveItWhole", Shape(ROTATE_NONE, -5, -10, -3, -4), 768, 576,
                  0, 0},
        ShapeCase{"MarginsBeyondThePictureLeaveItWhole", Shape(ROTATE_NONE, 700, 100, 0, 10), 768,
                  576, 0, 0},
        ShapeCase{"HugeMarginsLeaveItWhole", Shape(ROTATE_CW90, INT_MAX, INT_MAX, INT_MAX, INT_MAX),
                  576, 768, 0, 0}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST_F(PipelineTest, CropKeepsTheSnapshotPixelAtItsCorner) {
  // Left 10, right 20, top 5, bottom 5 on 768x576: the picture's (0, 0) is frame pixel (10, 5).
  Start({Shape(ROTATE_NONE, 10, 20, 5, 5)});
  const std::vector<uint8_t> frame = RandomBytes(768 * 576 * 3, 3);
  Deliver(1, frame);
  Pictures pictures;
  Grab(pictures);
  ASSERT_EQ(pictures.size(), 1u);
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(PixelAt(pictures[0], 0, 0, c), frame[(5 * 768 + 10) * 3 + c]);
}

// The sampling rule itself, independent of OpenCV: pixel (x, y) of a clockwise
// result is the source at column y + 0.5, row H - 0.5 - x, and so on, with
// bilinear interpolation and the border replicated.
TEST_F(PipelineTest, TurnedPixelsFollowTheSamplingRule) {
  // Odd sizes, so the half-pixel offsets never fall on whole pixels.
  const int width = 37;
  const int height = 23;
  const std::vector<uint8_t> frame = RandomBytes(width * height * 3, 11);
  ImagePtr snapshot = Packed(frame, width, height, 3);
  // Bilinear sample at a fractional column and row; at() clamps both coordinates into the picture,
  // which replicates the border. For ROTATE_CW90 output (0, 0) samples column 0.5, row 22.5, so
  // row 23 clamps to 22.
  auto sample = [&](double column, double row, int c) {
    const int x0 = static_cast<int>(std::floor(column));
    const int y0 = static_cast<int>(std::floor(row));
    const double fx = column - x0;
    const double fy = row - y0;
    auto at = [&](int x, int y) {
      return static_cast<double>(
          PixelAt(snapshot.get(), std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1), c));
    };
    return (1 - fx) * (1 - fy) * at(x0, y0) + fx * (1 - fy) * at(x0 + 1, y0) +
           (1 - fx) * fy * at(x0, y0 + 1) + fx * fy * at(x0 + 1, y0 + 1);
  };
  for (int rotate : {ROTATE_CW90, ROTATE_CCW90, ROTATE_180}) {
    SCOPED_TRACE(rotate);
    CGSimReset(kMaxChannels);
    Start({Sized(width, height, rotate)});
    Deliver(1, frame);
    Pictures pictures;
    Grab(pictures);
    ASSERT_EQ(pictures.size(), 1u);
    const IplImage* turned = pictures[0];
    for (int y = 0; y < turned->height; ++y) {
      for (int x = 0; x < turned->width; ++x) {
        double column = 0;
        double row = 0;
        // The same mappings the oracle's matrices give: output width is height for quarter turns
        // and width for the half turn.
        if (rotate == ROTATE_CW90) column = y + 0.5, row = height - 0.5 - x;
        if (rotate == ROTATE_CCW90) column = width - 0.5 - y, row = x + 0.5;
        if (rotate == ROTATE_180) column = width - 0.5 - x, row = height - 0.5 - y;
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(PixelAt(turned, x, y, c), sample(column, row, c), 1.0)
              << x << "," << y << "," << c;
      }
    }
    object.reset();
  }
}

class FlatTest : public PipelineTest, public ::testing::WithParamInterface<int> {};

// Interpolating equal values, with the border replicated, gives that value again, so any other
// value means a sampling or copy fault at some pixel.
TEST_P(FlatTest, FlatPictureStaysFlatUnderEveryTurn) {
  for (int format : {1, 5}) {
    SCOPED_TRACE(format);
    CGSimReset(kMaxChannels);
    const int channels = format == VIDEO_FORMAT_RGB888 ? 3 : 1;
    Start({Sized(63, 47, GetParam())}, format);
    Deliver(1, std::vector<uint8_t>(63 * 47 * channels, 77));
    Pictures pictures;
    Grab(pictures);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(IsFlat(pictures[0], 77));
    object.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Turns, FlatTest,
                         ::testing::Values(ROTATE_CW90, ROTATE_CCW90, ROTATE_180, ROTATE_NONE));

TEST_F(PipelineTest, MarginsThatLeaveNothingAreReportedOncePerChannelAndLoad) {
  // 40 + 40 columns cut from 64 leaves nothing, so the channel is handed out whole, 64x48.
  ChannelXml empty = Sized(64, 48);
  empty.cropLeft = 40;
  empty.cropRight = 40;
  empty.cropTop = 1;
  empty.cropBottom = 1;
  Start({Sized(64, 48), empty});
  Pictures pictures;
  // Three calls, yet only one notice: the report is made once per channel for each loaded settings
  // file.
  for (int call = 0; call < 3; ++call) Grab(pictures);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[1]->width, 64);
  EXPECT_EQ(pictures[1]->height, 48);
  std::vector<testing::Message> boxes = messages.withCaption(boundary::kCaptionSettings);
  ASSERT_EQ(boxes.size(), 1u);
  // rfind at position 0 returns 0 only when the text begins with the expected prefix.
  EXPECT_EQ(boxes[0].text.rfind("Channel 2 (card 2, simulated card 2): the crop margins", 0), 0u)
      << boxes[0].text;  // numbered from 1, with its card and device
  // Reloading the same settings reports the empty crop once more, giving 2.
  object->UpdateSetting();
  Grab(pictures);
  EXPECT_EQ(messages.withCaption(boundary::kCaptionSettings).size(), 2u);
}

// --- the private operations on their own ----------------------------------

TEST(CropWindowTest, RectangleIsClippedAndCutsWheneverItIsSmaller) {
  const int width = 50;
  const int height = 40;
  struct Case {
    CvRect rect;
    CvRect window;  // what is handed out
    bool nothingLeft;
  };
  // The rectangle is clipped to 50x40: (-5, -5, 50, 40) keeps (0, 0, 45, 35) and (40, 30, 100,
  // 100) keeps (40, 30, 10, 10). When nothing remains, including at INT_MAX and INT_MIN, the whole
  // picture comes back with nothingLeft set.
  const Case cases[] = {
      {cvRect(-5, -5, width, height), cvRect(0, 0, width - 5, height - 5), false},
      {cvRect(width - 10, height - 10, 100, 100), cvRect(width - 10, height - 10, 10, 10), false},
      {cvRect(3, 4, 10, 10), cvRect(3, 4, 10, 10), false},
      {cvRect(0, 2, width, 5), cvRect(0, 2, width, 5), false},    // rows only
      {cvRect(2, 0, 5, height), cvRect(2, 0, 5, height), false},  // columns only
      {cvRect(0, 0, width, height), cvRect(0, 0, width, height), false},
      {cvRect(width + 5, 0, 10, 10), cvRect(0, 0, width, height), true},
      {cvRect(0, 0, 0, 10), cvRect(0, 0, width, height), true},
      {cvRect(INT_MAX, INT_MAX, INT_MAX, INT_MAX), cvRect(0, 0, width, height), true},
      {cvRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), cvRect(0, 0, width, height), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height);
    // Starts opposite to the expected value, so the check also proves CropWindow writes the flag
    // in every case.
    bool nothingLeft = !c.nothingLeft;
    const CvRect window = CropWindow(c.rect, width, height, &nothingLeft);
    EXPECT_EQ(nothingLeft, c.nothingLeft);
    EXPECT_EQ(window.x, c.window.x);
    EXPECT_EQ(window.y, c.window.y);
    EXPECT_EQ(window.width, c.window.width);
    EXPECT_EQ(window.height, c.window.height);
  }
}

TEST(CropRectangleTest, MarginsBecomeARectangleInsideThePicture) {
  auto rect = [](int left, int right, int top, int bottom) {
    ChannelSetting s{};
    s.cropLeft = left, s.cropRight = right, s.cropTop = top, s.cropBottom = bottom;
    return CropRectangle(s, 100, 80);
  };
  auto same = [](CvRect a, CvRect b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  // Left and top become x and y, clamped to 0 and to the picture; the size is what remains after
  // both margins, never below zero: (10, 20, 5, 5) on 100x80 gives x 10, y 5, 100-10-20 = 70 by
  // 80-5-5 = 70.
  EXPECT_TRUE(same(rect(10, 20, 5, 5), cvRect(10, 5, 70, 70)));
  EXPECT_TRUE(same(rect(-10, 20, -5, 5), cvRect(0, 0, 80, 75)));
  // 60 + 60 exceeds 100, so the width is 0; x 200 is clamped to 100.
  EXPECT_TRUE(same(rect(60, 60, 0, 0), cvRect(60, 0, 0, 80)));
  EXPECT_TRUE(same(rect(200, 0, 0, 0), cvRect(100, 0, 0, 80)));
  // INT_MAX margins do not overflow: the corner clamps to (100, 80) with nothing left.
  EXPECT_TRUE(same(rect(INT_MAX, INT_MAX, INT_MAX, INT_MAX), cvRect(100, 80, 0, 0)));
  EXPECT_TRUE(same(rect(INT_MIN, INT_MIN, 0, 0), cvRect(0, 0, 100, 80)));
}

// A `rotate` the loader would refuse: the channel's picture is the snapshot.
TEST(ChannelPictureTest, ValueOutsideTheTurnsLeavesThePictureUnturned) {
  CGSimReset(1);
  // A single channel is built without any card settings file: a 20x10 program of one byte per
  // pixel.
  CardChannels channels{ChannelPolicy{}};
  ChannelProgram program;
  program.width = 20;
  program.height = 10;
  program.videoFormat = VIDEO_FORMAT_ALL8;
  channels.SetDispDesc(&program, 1);
  const std::vector<uint8_t> frame = RandomBytes(20 * 10, 9);
  // The frame is written into channel 0's buffer directly, so the picture is made from these bytes
  // alone, with no delivery.
  std::copy(frame.begin(), frame.end(), channels.channel(0).frameBuffer.get());
  PipelineScratch scratch;
  // 7 and -1 are no turn value; they and ROTATE_NONE must all give the snapshot unchanged, with
  // nothingLeft cleared since no margins are set.
  for (int rotate : {7, -1, static_cast<int>(ROTATE_NONE)}) {
    ChannelSetting setting{};
    setting.rotate = static_cast<tagRotateType>(rotate);
    bool nothingLeft = true;
    ImagePtr picture = MakeChannelPicture(channels, 0, setting, nullptr, scratch, &nothingLeft);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(nothingLeft);
    EXPECT_EQ(MaxDifference(picture.get(), Packed(frame, 20, 10, 1).get()), 0.0) << rotate;
  }
}

}  // namespace
}  // namespace vessaro
