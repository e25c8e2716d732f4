// SPDX-License-Identifier: LGPL-2.1-or-later
// Device buffers into card frames without a device: the copy of a layout the
// device has already, and the way through B, G, R with software crop and
// scaling, each giving the bytes the simulator's encoder gives.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cstring>
#include <string>
#include <vector>

#include <vessaro/CGVideo.h>
#include <opencv2/imgproc.hpp>

#include "FrameConverter.h"
#include "FrameDecode.h"
#include "FrameEncode.h"
#include "FrameFormat.h"

namespace vessaro::cgv4l2 {
namespace {

/// Eight vertical bars of distinct colours.
cv::Mat Bars(int width, int height) {
  static const cv::Vec3b colours[8] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                                       {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {0, 0, 0}};
  cv::Mat bgr(height, width, CV_8UC3);
  for (int x = 0; x < width; ++x) bgr.col(x).setTo(colours[x * 8 / width]);
  return bgr;
}

v4l2_format DeviceFormat(uint32_t pixelFormat, int width, int height, int bytesPerLine) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.pixelformat = pixelFormat;
  format.fmt.pix.width = static_cast<uint32_t>(width);
  format.fmt.pix.height = static_cast<uint32_t>(height);
  format.fmt.pix.bytesperline = static_cast<uint32_t>(bytesPerLine);
  format.fmt.pix.sizeimage = static_cast<uint32_t>(bytesPerLine * height);
  return format;
}

/// A BGR24 device buffer of `picture`, rows `stride` bytes apart.
std::vector<uint8_t> Bgr24Buffer(const cv::Mat& picture, int stride) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * picture.rows, 0xAB);
  for (int y = 0; y < picture.rows; ++y)
    std::memcpy(bytes.data() + y * stride, picture.ptr(y), picture.cols * 3);
  return bytes;
}

std::vector<uint8_t> Frame(int format, int width, int height) {
  return std::vector<uint8_t>(cgframe::FrameBytes(width, height, format), 0x5A);
}

TEST(FrameConverterTest, ANativeLayoutAtTheExactSizeIsCopiedRowByRow) {
  constexpr int kWidth = 64, kHeight = 8, kStride = kWidth * 2 + 16;
  // The device's YUYV is the card's YUV 4:2:2: the encoder makes the rows.
  std::vector<uint8_t> device(kStride * kHeight, 0xEE);
  cgframe::EncodeFrame(Bars(kWidth, kHeight), VIDEO_FORMAT_YUV422, device.data(), kStride);
  FrameConverter converter(nullptr, DeviceFormat(V4L2_PIX_FMT_YUYV, kWidth, kHeight, kStride),
                           VIDEO_FORMAT_YUV422, kWidth, kHeight, {0, 0, kWidth, kHeight});
  ASSERT_TRUE(converter.direct());
  std::vector<uint8_t> frame = Frame(VIDEO_FORMAT_YUV422, kWidth, kHeight);
  std::string why;
  ASSERT_TRUE(converter.Convert(device.data(), device.size(), frame.data(), why)) << why;
  for (int y = 0; y < kHeight; ++y)
    EXPECT_EQ(0,
              std::memcmp(frame.data() + y * kWidth * 2, device.data() + y * kStride, kWidth * 2))
        << y;

  EXPECT_FALSE(converter.Convert(device.data(), kStride * (kHeight - 1), frame.data(), why))
      << "a short buffer";
  EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0)) << "gives a black frame";
  EXPECT_FALSE(why.empty());
}

struct Case {
  int format;
  int width, height;  // the card's frame
  Rect crop;          // in the device's 80 x 40 frame
};

class FrameConverterFormatTest : public ::testing::TestWithParam<Case> {};

// A BGR24 device frame of 80 x 40 (stride padded): what the card stores is
// the encoder's bytes of the cropped, scaled picture.
TEST_P(FrameConverterFormatTest, GivesTheEncodersBytesOfTheCropAtTheCardsSize) {
  const Case c = GetParam();
  constexpr int kDeviceWidth = 80, kDeviceHeight = 40, kStride = kDeviceWidth * 3 + 8;
  const cv::Mat picture = Bars(kDeviceWidth, kDeviceHeight);
  const std::vector<uint8_t> device = Bgr24Buffer(picture, kStride);
  FrameConverter converter(nullptr,
                           DeviceFormat(V4L2_PIX_FMT_BGR24, kDeviceWidth, kDeviceHeight, kStride),
                           c.format, c.width, c.height, c.crop);
  EXPECT_FALSE(converter.direct() && (c.width != kDeviceWidth || c.format != VIDEO_FORMAT_RGB888));
  std::vector<uint8_t> frame = Frame(c.format, c.width, c.height);
  std::string why;
  ASSERT_TRUE(converter.Convert(device.data(), device.size(), frame.data(), why)) << why;

  cv::Mat expected = picture(cv::Rect(c.crop.x, c.crop.y, c.crop.width, c.crop.height));
  if (expected.cols != c.width || expected.rows != c.height) {
    cv::Mat scaled;
    const bool shrinking = c.width < expected.cols && c.height < expected.rows;
    cv::resize(expected, scaled, cv::Size(c.width, c.height), 0, 0,
               shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    expected = scaled;
  }
  std::vector<uint8_t> encoded = Frame(c.format, c.width, c.height);
  cgframe::EncodeFrame(expected.clone(), c.format, encoded.data());
  EXPECT_EQ(frame, encoded);

  // And CGDataTransform's decoder reads the bars back at their places.
  cv::Mat back(c.height, c.width, CV_8UC3);
  ASSERT_TRUE(cgframe::DecodeFrame(frame.data(), c.format, c.width, c.height, 24, true, back.data));
  const cv::Vec3b left = back.at<cv::Vec3b>(c.height / 2, 0);
  const cv::Vec3b wanted = expected.at<cv::Vec3b>(c.height / 2, 0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(left[k], wanted[k], 40) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameConverterFormatTest,
    ::testing::Values(Case{VIDEO_FORMAT_RGB888, 80, 40, {0, 0, 80, 40}},      // same size
                      Case{VIDEO_FORMAT_ALL8, 40, 20, {0, 0, 80, 40}},        // shrunk
                      Case{VIDEO_FORMAT_LIMIT8, 160, 80, {0, 0, 80, 40}},     // grown
                      Case{VIDEO_FORMAT_YUV422, 41, 21, {0, 0, 80, 40}},      // odd width
                      Case{VIDEO_FORMAT_RGB565, 80, 40, {40, 0, 40, 40}},     // right half
                      Case{VIDEO_FORMAT_RGB555, 30, 10, {10, 10, 50, 20}},    // a middle part
                      Case{VIDEO_FORMAT_RGB8888, 80, 40, {0, 20, 80, 20}}));  // lower half

TEST(FrameConverterTest, AFormatOpenCvCannotConvertNeedsTheConverter) {
  std::vector<uint8_t> device(32 * 8, 128);
  FrameConverter converter(nullptr, DeviceFormat(V4L2_PIX_FMT_SBGGR8, 32, 8, 32), VIDEO_FORMAT_ALL8,
                           16, 4, {0, 0, 32, 8});
  EXPECT_FALSE(converter.direct());
  std::vector<uint8_t> frame = Frame(VIDEO_FORMAT_ALL8, 16, 4);
  std::string why;
  EXPECT_FALSE(converter.Convert(device.data(), device.size(), frame.data(), why));
  EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0));
  EXPECT_FALSE(why.empty());
}

// The common formats go through OpenCV, without libv4lconvert: mid grey in
// each (BT.601, limited range: Y 128 is 130 of 255) comes out mid grey, and a
// short buffer is refused.
TEST(FrameConverterTest, CommonFormatsConvertWithoutTheConverter) {
  struct Case {
    uint32_t format;
    int bytesPerLine;
    size_t bytes;
    int expected;
  };
  const Case cases[] = {
      {V4L2_PIX_FMT_YUYV, 64, 32 * 8 * 2, 130},       {V4L2_PIX_FMT_UYVY, 64, 32 * 8 * 2, 130},
      {V4L2_PIX_FMT_YUV420, 32, 32 * 8 * 3 / 2, 130}, {V4L2_PIX_FMT_NV12, 32, 32 * 8 * 3 / 2, 130},
      {V4L2_PIX_FMT_GREY, 32, 32 * 8, 128},           {V4L2_PIX_FMT_RGB24, 96, 32 * 8 * 3, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::vector<uint8_t> device(c.bytes, 128);
    FrameConverter converter(nullptr, DeviceFormat(c.format, 32, 8, c.bytesPerLine),
                             VIDEO_FORMAT_ALL8, 32, 8, {0, 0, 32, 8});
    std::vector<uint8_t> frame = Frame(VIDEO_FORMAT_ALL8, 32, 8);
    std::string why;
    ASSERT_TRUE(converter.Convert(device.data(), device.size(), frame.data(), why)) << why;
    for (uint8_t value : frame) ASSERT_NEAR(value, c.expected, 1);
    EXPECT_FALSE(converter.Convert(device.data(), device.size() / 2, frame.data(), why));
    EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0));
  }
}

}  // namespace
}  // namespace vessaro::cgv4l2
