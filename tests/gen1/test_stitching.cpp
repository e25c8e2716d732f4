// SPDX-License-Identifier: LGPL-2.1-or-later
// Stitching through the capture object on the simulator: the layouts of
// every camera count with and without seams, unturned and turned, formats
// above 8 bits, settings outside the layout's limits, separate pictures.
#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>

#include "MessageBox.h"
#include "VessaroFixture.h"
#include "VessaroImpl.h"

namespace vessaro {
namespace {

/// Source columns from `sourceFirst` on land in columns destFirst..destLast
/// of the stitched picture (turned: columns of the turned camera picture).
struct Placement {
  int camera;
  int sourceFirst;
  int destFirst;
  int destLast;
};

struct Columns {
  int first;
  int last;
};

struct StitchCase {
  const char* name;
  CardParam settings;
  int width;  // of the stitched picture
  int height;
  int rowStep;
  std::vector<Placement> placements;  // in camera order: later ones win
  std::vector<Columns> zeros;
  bool clipped = false;  // the settings exceed the layout's limits
};

void PrintTo(const StitchCase& c, std::ostream* out) { *out << c.name; }

struct ImageDeleter {
  void operator()(IplImage* image) const { cvReleaseImage(&image); }
};
using Image = std::unique_ptr<IplImage, ImageDeleter>;

uint8_t Pixel(const IplImage* image, int row, int column) {
  return reinterpret_cast<const uint8_t*>(image->imageData)[row * image->widthStep + column];
}

/// Camera p's picture as stitching sees it: its frame, turned through
/// OpenCV's own sampler with the turning matrix when `turn` is not 0.
cv::Mat CameraPicture(const cv::Mat& frame, int turn) {
  if (turn == 0) return frame;
  const float s = turn == 1 ? 1.0f : -1.0f;
  float m[6] = {0.0f, s, frame.cols * 0.5f, -s, 0.0f, frame.rows * 0.5f};
  CvMat matrix = cvMat(2, 3, CV_32FC1, m);
  IplImage source = cvIplImage(frame);
  cv::Mat turned(frame.cols, frame.rows, CV_8UC1);
  IplImage destination = cvIplImage(turned);
  cvGetQuadrangleSubPix(&source, &destination, &matrix);
  return turned;
}

/// Checks `picture` against the case: size, row step, every column either
/// placed from its camera's picture or zero.
void ExpectStitched(const StitchCase& c, const IplImage* picture,
                    const std::vector<cv::Mat>& cameraPictures) {
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, c.width);
  EXPECT_EQ(picture->height, c.height);
  EXPECT_EQ(picture->widthStep, c.rowStep);
  EXPECT_EQ(picture->nChannels, 1);
  EXPECT_EQ(picture->depth, IPL_DEPTH_8U);
  ASSERT_EQ(picture->width, c.width);
  ASSERT_EQ(picture->height, c.height);

  // Which camera column (or none: -1) each stitched column shows.
  std::vector<int> camera(c.width, -2), source(c.width, 0);
  for (const Placement& p : c.placements) {
    for (int d = p.destFirst; d <= p.destLast; ++d) {
      camera[d] = p.camera;
      source[d] = p.sourceFirst + d - p.destFirst;
    }
  }
  for (const Columns& z : c.zeros)
    for (int d = z.first; d <= z.last; ++d) camera[d] = -1;
  for (int d = 0; d < c.width; ++d)
    ASSERT_NE(camera[d], -2) << "the case leaves column " << d << " open";

  int wrong = 0;
  for (int i = 0; i < c.height && wrong < 10; ++i) {
    for (int d = 0; d < c.width && wrong < 10; ++d) {
      const int expected = camera[d] < 0 ? 0 : cameraPictures[camera[d]].at<uint8_t>(i, source[d]);
      if (Pixel(picture, i, d) != expected) {
        ++wrong;
        ADD_FAILURE() << "row " << i << ", column " << d << ": " << int{Pixel(picture, i, d)}
                      << " instead of " << expected << " (camera " << camera[d] << ")";
      }
    }
  }
}

class StitchTableTest : public VessaroTest, public ::testing::WithParamInterface<StitchCase> {};

TEST_P(StitchTableTest, CamerasLandInTheirColumns) {
  const StitchCase& c = GetParam();
  StoreSettings(c.settings);
  Vessaro vessaro;
  // Clipping is told once, when the settings are loaded, never per picture.
  const size_t notices = c.clipped ? 1 : 0;
  ASSERT_EQ(messages.messages().size(), notices);
  if (c.clipped) {
    EXPECT_EQ(messages.messages()[0].caption, boundary::kCaptionSettings);
  }
  ASSERT_TRUE(vessaro.InitCard());
  ASSERT_EQ(vessaro.Capture(), CardCapturing);
  const int n = c.settings.cameraCount;
  const int w = c.settings.width;
  const int h = c.settings.height;
  DeliverCameraFrames(n, w, h);

  std::vector<cv::Mat> pictures;
  for (int p = 0; p < n; ++p) {
    cv::Mat frame(h, w, CV_8UC1);
    const std::vector<uint8_t> bytes = CameraFrame(p, w, h);
    std::copy(bytes.begin(), bytes.end(), frame.data);
    pictures.push_back(CameraPicture(frame, c.settings.rotateDirection));
  }

  IplImage* stored = reinterpret_cast<IplImage*>(0x1);
  Image picture(vessaro.MergeImage(&stored));
  EXPECT_EQ(stored, picture.get());
  ExpectStitched(c, picture.get(), pictures);
  Image again(vessaro.MergeImage(&stored));
  ExpectStitched(c, again.get(), pictures);
  EXPECT_EQ(vessaro.Capture(), CardStopped);
  EXPECT_EQ(messages.messages().size(), notices);
}

// Unturned: camera p keeps source columns m[p] div 2 .. W - m[p+1] div 2 - 1
// from column p*W - m[p] div 2; turned: its whole turned picture lands from
// p*H - m[p]. m[2] is the 1-2 seam plus the 2-3 seam.
INSTANTIATE_TEST_SUITE_P(
    Layouts, StitchTableTest,
    ::testing::Values(
        StitchCase{"defaults",
                   Settings(2, 400, 300),
                   800,
                   300,
                   800,
                   {{0, 0, 0, 399}, {1, 0, 400, 799}},
                   {}},
        StitchCase{"defaults_turned",
                   Settings(2, 400, 300, 0, 0, 0, 1),
                   600,
                   400,
                   600,
                   {{0, 0, 0, 299}, {1, 0, 300, 599}},
                   {}},
        StitchCase{"defaults_turned_other_way",
                   Settings(2, 400, 300, 0, 0, 0, 2),
                   600,
                   400,
                   600,
                   {{0, 0, 0, 299}, {1, 0, 300, 599}},
                   {}},
        StitchCase{"seam20",
                   Settings(2, 400, 300, 20),
                   780,
                   300,
                   780,
                   {{0, 0, 0, 389}, {1, 10, 390, 769}},
                   {{770, 779}}},
        StitchCase{"seam20_turned",
                   Settings(2, 400, 300, 20, 0, 0, 1),
                   580,
                   400,
                   580,
                   {{0, 0, 0, 299}, {1, 0, 280, 579}},
                   {}},
        StitchCase{"seam21",
                   Settings(2, 400, 300, 21),
                   779,
                   300,
                   780,
                   {{0, 0, 0, 389}, {1, 10, 390, 769}},
                   {{770, 778}}},
        StitchCase{"seam21_turned",
                   Settings(2, 400, 300, 21, 0, 0, 1),
                   579,
                   400,
                   580,
                   {{0, 0, 0, 299}, {1, 0, 279, 578}},
                   {}},
        StitchCase{"three_cameras",
                   Settings(3, 200, 150, 20, 30),
                   550,
                   150,
                   552,
                   {{0, 0, 0, 189}, {1, 10, 190, 354}, {2, 25, 375, 549}},
                   {{355, 374}}},
        StitchCase{"three_cameras_turned",
                   Settings(3, 200, 150, 20, 30, 0, 1),
                   400,
                   200,
                   400,
                   {{0, 0, 0, 149}, {1, 0, 130, 279}, {2, 0, 250, 399}},
                   {}},
        StitchCase{"four_cameras",
                   Settings(4, 200, 150, 20, 30, 60),
                   750,
                   150,
                   752,
                   {{0, 0, 0, 189}, {1, 10, 190, 354}, {2, 25, 375, 519}, {3, 30, 570, 739}},
                   {{355, 374}, {520, 569}, {740, 749}}},
        StitchCase{"four_cameras_turned",
                   Settings(4, 200, 150, 20, 30, 60, 1),
                   550,
                   200,
                   552,
                   {{0, 0, 0, 149}, {1, 0, 130, 279}, {2, 0, 250, 399}, {3, 0, 390, 539}},
                   {{540, 549}}},
        StitchCase{"one_camera", Settings(1, 400, 300), 400, 300, 400, {{0, 0, 0, 399}}, {}},
        StitchCase{"one_camera_turned",
                   Settings(1, 400, 300, 0, 0, 0, 1),
                   300,
                   400,
                   300,
                   {{0, 0, 0, 299}},
                   {}},
        StitchCase{"width401", Settings(1, 401, 300), 401, 300, 404, {{0, 0, 0, 400}}, {}},
        StitchCase{"width401_turned",
                   Settings(1, 401, 300, 0, 0, 0, 1),
                   300,
                   401,
                   300,
                   {{0, 0, 0, 299}},
                   {}}),
    [](const ::testing::TestParamInfo<StitchCase>& info) { return std::string(info.param.name); });

// Settings beyond the layout's limits are clipped to what lies inside both
// pictures and told once, when they are loaded.
INSTANTIATE_TEST_SUITE_P(ClippedLayouts, StitchTableTest,
                         ::testing::Values(
                             // A negative seam would read 10 columns beyond each camera's edges.
                             StitchCase{"negative_seam",
                                        Settings(2, 400, 300, -20),
                                        820,
                                        300,
                                        820,
                                        {{0, 0, 0, 399}, {1, 0, 420, 819}},
                                        {{400, 419}},
                                        true},
                             // Two cameras: m[2] is camera 2's right seam and its shift at once, so
                             // camera 2 would write 50 columns past the picture's end.
                             StitchCase{"last_camera_past_the_end",
                                        Settings(2, 400, 300, 0, 100),
                                        700,
                                        300,
                                        700,
                                        {{0, 0, 0, 399}, {1, 0, 400, 699}},
                                        {},
                                        true},
                             StitchCase{"turned_past_the_end",
                                        Settings(2, 400, 300, 0, 50, 0, 1),
                                        550,
                                        400,
                                        552,
                                        {{0, 0, 0, 299}, {1, 0, 300, 549}},
                                        {},
                                        true}),
                         [](const ::testing::TestParamInfo<StitchCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(VessaroTest, UnusableStitchedWidthGivesNoPicture) {
  const CardParam cases[] = {Settings(2, 400, 300, 500, 300),        // 800 - 800 columns
                             Settings(2, 400, 300, 300, 300, 0, 1),  // 600 - 600 columns
                             Settings(2, 400, 300, 0, -5000),        // 800 + 5000 columns
                             Settings(0, 400, 300)};                 // no camera
  for (const CardParam& settings : cases) {
    StoreSettings(settings);
    messages.clear();
    Vessaro vessaro;
    vessaro.InitCard();
    const std::vector<testing::Message> notices = messages.withCaption(boundary::kCaptionSettings);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].text.find("no picture"), std::string::npos) << notices[0].text;
    IplImage* stored = reinterpret_cast<IplImage*>(0x1);
    EXPECT_EQ(vessaro.MergeImage(&stored), nullptr);
    EXPECT_EQ(stored, nullptr);
    EXPECT_EQ(messages.messages().size(), 1u);
  }
}

TEST_F(VessaroTest, TurningWorksBeforeInitCardMadeTheSlots) {
  StoreSettings(Settings(3, 200, 150, 0, 0, 0, 1));
  VessaroImpl vessaro;
  EXPECT_EQ(vessaro.slotCount(), 0);
  Image picture(vessaro.MergeImage(nullptr));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 450);
  EXPECT_EQ(picture->height, 200);
  EXPECT_EQ(cv::countNonZero(cv::cvarrToMat(picture.get())), 0);  // no frame yet: black
  EXPECT_EQ(vessaro.slotCount(), 0);  // the turn keeps its scratch elsewhere
  vessaro.InitCard();
  EXPECT_EQ(vessaro.slotCount(), 3);
}

TEST_F(VessaroTest, ChannelWithoutFrameBufferGivesNullHeaderAndZeros) {
  StoreSettings(Settings(2, 400, 300, 0, 0, 0, 0, /*format=*/9));
  Vessaro vessaro;
  vessaro.InitCard();
  IplImage* headers[3] = {nullptr, nullptr, reinterpret_cast<IplImage*>(0x1)};
  headers[0] = headers[1] = reinterpret_cast<IplImage*>(0x1);
  vessaro.GetSeparateImage(headers);
  EXPECT_EQ(headers[0], nullptr);
  EXPECT_EQ(headers[1], nullptr);
  EXPECT_EQ(headers[2], reinterpret_cast<IplImage*>(0x1));  // beyond the cameras: untouched
  Image picture(vessaro.MergeImage(nullptr));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 800);
  EXPECT_EQ(cv::countNonZero(cv::cvarrToMat(picture.get())), 0);
}

TEST_F(VessaroTest, SeparateHeadersShowTheLiveFrameBuffers) {
  StoreSettings(Settings(2, 401, 300));
  Vessaro vessaro;
  vessaro.InitCard();
  vessaro.Capture();
  DeliverCameraFrames(2, 401, 300);
  IplImage* headers[2] = {};
  vessaro.GetSeparateImage(headers);
  for (int p = 0; p < 2; ++p) {
    ASSERT_NE(headers[p], nullptr);
    EXPECT_EQ(headers[p]->width, 401);
    EXPECT_EQ(headers[p]->height, 300);
    EXPECT_EQ(headers[p]->widthStep, 401);  // not raised to a multiple of 4
    EXPECT_EQ(headers[p]->nChannels, 1);
    const std::vector<uint8_t> frame = CameraFrame(p, 401, 300);
    EXPECT_EQ(std::memcmp(headers[p]->imageData, frame.data(), frame.size()), 0);
  }
  // The next frame shows through the header handed out before.
  const std::vector<uint8_t> next = CameraFrame(7, 401, 300);
  CGSimSetFrame(1, next.data(), next.size());
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  EXPECT_EQ(std::memcmp(headers[0]->imageData, next.data(), next.size()), 0);
  // Releasing a header leaves the buffer to the camera.
  char* pixels = headers[0]->imageData;
  cvReleaseImageHeader(&headers[0]);
  cvReleaseImageHeader(&headers[1]);
  vessaro.GetSeparateImage(headers);
  EXPECT_EQ(headers[0]->imageData, pixels);
  EXPECT_EQ(std::memcmp(headers[0]->imageData, next.data(), next.size()), 0);
  cvReleaseImageHeader(&headers[0]);
  cvReleaseImageHeader(&headers[1]);
  vessaro.Capture();
}

class ColourFormatTest : public VessaroTest, public ::testing::WithParamInterface<int> {};

// Frames of formats above 8 bits arrive as B, G, R: the stitched picture
// shows their grey values, the separate headers the colour frame.
TEST_P(ColourFormatTest, StitchedFromGreyValuesOfTheConvertedPixels) {
  const int format = GetParam();
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  for (int turn : {0, 1}) {
    SCOPED_TRACE("rotateDirection " + std::to_string(turn));
    CGSimReset(kMaxChannels);
    StoreSettings(Settings(2, kWidth, kHeight, 0, 0, 0, turn, format));
    Vessaro vessaro;
    vessaro.InitCard();
    vessaro.Capture();
    // Each card gets bytes in its own format; the snap engine converts them.
    const int cardBytes = format == VIDEO_FORMAT_RGB888    ? 3
                          : format == VIDEO_FORMAT_RGB8888 ? 4
                                                           : 2;
    DeliverCameraFrames(2, kWidth, kHeight, cardBytes);

    IplImage* headers[2] = {};
    vessaro.GetSeparateImage(headers);
    std::vector<cv::Mat> pictures;
    for (int p = 0; p < 2; ++p) {
      ASSERT_NE(headers[p], nullptr);
      EXPECT_EQ(headers[p]->nChannels, 3);
      EXPECT_EQ(headers[p]->widthStep, 3 * kWidth);
      const cv::Mat bgr = cv::cvarrToMat(headers[p]);
      if (format == VIDEO_FORMAT_RGB888) {
        const std::vector<uint8_t> frame = CameraFrame(p, kWidth, kHeight, 3);
        EXPECT_EQ(std::memcmp(bgr.data, frame.data(), frame.size()), 0);
      }
      EXPECT_GT(cv::countNonZero(bgr.reshape(1)), 0);
      cv::Mat grey;
      cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
      pictures.push_back(CameraPicture(grey, turn));
      cvReleaseImageHeader(&headers[p]);
    }
    StitchCase c{
        "colour",
        Settings(2, kWidth, kHeight, 0, 0, 0, turn, format),
        turn ? 2 * kHeight : 2 * kWidth,
        turn ? kWidth : kHeight,
        turn ? 2 * kHeight : 2 * kWidth,
        turn ? std::vector<Placement>{{0, 0, 0, kHeight - 1}, {1, 0, kHeight, 2 * kHeight - 1}}
             : std::vector<Placement>{{0, 0, 0, kWidth - 1}, {1, 0, kWidth, 2 * kWidth - 1}},
        {}};
    Image picture(vessaro.MergeImage(nullptr));
    ExpectStitched(c, picture.get(), pictures);
    vessaro.Capture();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ColourFormatTest, ::testing::Values(1, 0, 4));

}  // namespace
}  // namespace vessaro
