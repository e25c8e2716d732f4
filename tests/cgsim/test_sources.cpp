// SPDX-License-Identifier: LGPL-2.1-or-later
// What the frames show: the test pattern and how programming shapes it, fixed
// bytes, and replayed pictures.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <opencv2/imgcodecs.hpp>

#include "SimTest.h"

namespace cgsim_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Adds a capture helper that gives each card its own region of static memory for its two slots, so
// captures of different cards never overlap. It also adds a helper that slices whole rows out of a
// frame.
class SourceTest : public SimTest {
 protected:
  /// The last of `frames` frames card `number` captures from a fresh start.
  Bytes Capture(int number, HCG handle, int format, int width, int height, int frames = 1) {
    // Bytes per pixel, indexed by the format value, so format must lie in 0 to 6.
    const int bytesPerPixel[] = {2, 3, 2, 2, 4, 1, 1};
    const int frame = width * height * bytesPerPixel[format];
    // Two slots per card: for ALL8 at 768 x 576 a frame is 442368 bytes, so card 2 starts at
    // 884736.
    const int offset = (number - 1) * 2 * frame;
    Recorder recorder;
    EXPECT_EQ(Start(handle, recorder, format, width, height, offset), CG_OK);
    EXPECT_EQ(CGSimDeliverFrames(number, frames), frames);
    EXPECT_EQ(CGCloseSnapEx(handle), CG_OK);
    // With two slots the last frame alternates between them: one frame reads slot 0, two frames
    // read slot 1, three read slot 0 again.
    return ReadMemory(offset + ((frames - 1) % 2) * frame, frame);
  }

  // Returns the bytes of rows first up to, but not including, last.
  static Bytes Rows(const Bytes& frame, int rowBytes, int first, int last) {
    return Bytes(frame.begin() + first * rowBytes, frame.begin() + last * rowBytes);
  }
};

// Frames of two cards differ in the card number only; frames of one card
// differ in the moving rows only (camera rows 480 to 575).
TEST_F(SourceTest, ThePatternTellsCardsAndFramesApart) {
  const HCG one = Open(1), two = Open(2);
  const Bytes card1 = Capture(1, one, VIDEO_FORMAT_ALL8, 768, 576);
  const Bytes card2 = Capture(2, two, VIDEO_FORMAT_ALL8, 768, 576);
  // Rows 0 to 279 match between the cards, rows 280 to 479 differ by the card number, and rows 480
  // to 575 match because both show frame 1.
  EXPECT_EQ(Rows(card1, 768, 0, 280), Rows(card2, 768, 0, 280));
  EXPECT_NE(Rows(card1, 768, 280, 480), Rows(card2, 768, 280, 480));
  EXPECT_EQ(Rows(card1, 768, 480, 576), Rows(card2, 768, 480, 576));

  // Two frames from a fresh start: this reads frame 2 from slot 1.
  const Bytes later = Capture(1, one, VIDEO_FORMAT_ALL8, 768, 576, 2);
  EXPECT_EQ(Rows(card1, 768, 0, 480), Rows(later, 768, 0, 480));
  EXPECT_NE(Rows(card1, 768, 480, 576), Rows(later, 768, 480, 576));
  // A fresh start numbers frames from 1 again, so the picture repeats exactly.
  EXPECT_EQ(Capture(1, one, VIDEO_FORMAT_ALL8, 768, 576), card1) << "same card, same frame number";
}

TEST_F(SourceTest, ThePatternHasGreyRampsForCheckingLevels) {
  const Bytes frame = Capture(1, Open(1), VIDEO_FORMAT_ALL8, 768, 576);
  // Row 30 holds the horizontal ramp, which rises without a dip from near black to near white.
  const uint8_t* ramp = frame.data() + 30 * 768;
  EXPECT_LE(ramp[0], 1);
  EXPECT_GE(ramp[767], 254);
  for (int x = 1; x < 768; ++x) ASSERT_GE(ramp[x], ramp[x - 1]) << x;
  const uint8_t* steps = frame.data() + 90 * 768;
  // Sixteen steps of 48 pixels span the 768 columns; each is sampled at its centre and holds i x
  // 17, from 0 to 255.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(steps[i * 48 + 24], i * 17) << "step " << i;
}

// Adjustments act like a camera's: brightness shifts, contrast squeezes about
// mid-grey, saturation and hue change colours and leave greys alone.
TEST_F(SourceTest, AdjustmentsVisiblyChangeThePicture) {
  const HCG h = Open(1);
  // RGB888 stores bytes in B, G, R order, so element 0 is blue and element 2 is red.
  auto pixel = [](const Bytes& frame, int x, int y) {
    const uint8_t* p = frame.data() + (y * 768 + x) * 3;
    return cv::Vec3i(p[0], p[1], p[2]);
  };
  auto frameWith = [&](int item, int value) {
    EXPECT_EQ(CGAdjustVideo(h, item, value), CG_OK);
    Bytes frame = Capture(1, h, VIDEO_FORMAT_RGB888, 768, 576);
    // Each adjustment is reset to 128 after its capture, so every frame differs from neutral in
    // one setting only.
    EXPECT_EQ(CGAdjustVideo(h, item, 128), CG_OK);
    return frame;
  };
  const Bytes neutral = Capture(1, h, VIDEO_FORMAT_RGB888, 768, 576);
  // Step 2 has level 34 and step 13 has level 221. The yellow bar is sampled at x 144, row 200.
  const cv::Point darkStep(2 * 48 + 24, 90), lightStep(13 * 48 + 24, 90), yellowBar(96 + 48, 200);
  const cv::Vec3i yellow = pixel(neutral, yellowBar.x, yellowBar.y);
  EXPECT_GT(yellow[2] - yellow[0], 150) << "yellow: red far above blue";

  const Bytes bright = frameWith(CG_ADJUST_BRIGHTNESS, 200);
  // Brightness 200 adds 200 - 128 = 72 to each channel: step 2 goes from 34 to 106.
  EXPECT_EQ(pixel(bright, darkStep.x, darkStep.y),
            pixel(neutral, darkStep.x, darkStep.y) + cv::Vec3i::all(72));

  const Bytes flat = frameWith(CG_ADJUST_CONTRAST, 64);
  // Contrast 64 halves the distance from 128: 34 becomes 128 - 47 = 81 and 221 becomes 128 + 46 =
  // 174.
  EXPECT_NEAR(pixel(flat, darkStep.x, darkStep.y)[1], 128 - (128 - 34) / 2, 1);
  EXPECT_NEAR(pixel(flat, lightStep.x, lightStep.y)[1], 128 + (221 - 128) / 2, 1);

  const Bytes grey = frameWith(CG_ADJUST_SATURATION, 0);
  const cv::Vec3i washed = pixel(grey, yellowBar.x, yellowBar.y);
  EXPECT_LE(std::abs(washed[0] - washed[2]), 2) << "no colour left";

  const Bytes turned = frameWith(CG_ADJUST_HUE, 0);  // half a turn: yellow goes blue
  const cv::Vec3i blue = pixel(turned, yellowBar.x, yellowBar.y);
  EXPECT_GT(blue[0] - blue[2], 100);
  // The hue turn leaves grey pixels unchanged.
  EXPECT_EQ(pixel(turned, lightStep.x, lightStep.y), pixel(neutral, lightStep.x, lightStep.y))
      << "greys keep their level";
}

TEST_F(SourceTest, WindowsCutAndScaleThePicture) {
  const HCG h = Open(1);
  // The left half of the picture: the ramp ends at mid-grey.
  ASSERT_EQ(CGSetInputWindow(h, 0, 0, 384, 288), CG_OK);
  // A 384 x 288 input window scaled to 768 x 576 doubles each row. Output row 60 is camera row 30
  // (the ramp), and its last pixel is the middle of the ramp.
  const Bytes half = Capture(1, h, VIDEO_FORMAT_ALL8, 768, 576);
  EXPECT_NEAR(half[60 * 768 + 767], 127, 2);
  // The top half holds no moving part: every frame is the same.
  EXPECT_EQ(Capture(1, h, VIDEO_FORMAT_ALL8, 768, 576, 3), half);

  // The whole picture at 400 x 300: the ramp still runs from black to white.
  ASSERT_EQ(CGSetInputWindow(h, 0, 0, 768, 576), CG_OK);
  // 400 x 300 of ALL8 is 120000 bytes. Row 15 falls in the ramp band and row 45 in the steps band.
  // Column 200 maps to camera x 384, which is step 384 / 48 = 8, level 136.
  const Bytes small = Capture(1, h, VIDEO_FORMAT_ALL8, 400, 300);
  ASSERT_EQ(small.size(), 120000u);
  EXPECT_LE(small[15 * 400], 2);
  EXPECT_GE(small[15 * 400 + 399], 253);
  EXPECT_EQ(small[45 * 400 + 200], 8 * 17) << "step 8 in the middle of the steps row";
}

TEST_F(SourceTest, FixedBytesFillEveryFrame) {
  const HCG h = Open(2);
  const Bytes bytes = {1, 2, 3, 4, 5, 6, 7};
  CGSimSetFrame(2, bytes.data(), bytes.size());
  // RGB565 at 3 x 2 needs 12 bytes: the seven given come first and the rest are zero.
  Bytes frame = Capture(2, h, VIDEO_FORMAT_RGB565, 3, 2);  // 12 bytes: zero-padded
  EXPECT_EQ(frame, (Bytes{1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Capture(2, h, VIDEO_FORMAT_RGB565, 3, 2, 4), frame) << "every frame the same";
  // ALL8 at 2 x 2 needs only four bytes, so the given bytes are cut.
  EXPECT_EQ(Capture(2, h, VIDEO_FORMAT_ALL8, 2, 2), (Bytes{1, 2, 3, 4})) << "cut";
  ASSERT_EQ(CGAdjustVideo(h, CG_ADJUST_BRIGHTNESS, 0), CG_OK);
  // Adjustments do not touch fixed bytes.
  EXPECT_EQ(Capture(2, h, VIDEO_FORMAT_ALL8, 2, 2), (Bytes{1, 2, 3, 4})) << "stored as given";
  // A null pointer with size 0 clears the fixed bytes.
  CGSimSetFrame(2, nullptr, 0);
  EXPECT_NE(Capture(2, h, VIDEO_FORMAT_ALL8, 2, 2), (Bytes{1, 2, 3, 4})) << "the pattern again";
  CGSimSetFrame(9, bytes.data(), bytes.size());  // no such card: nothing happens
}

class PictureTest : public SourceTest {
 protected:
  void SetUp() override {
    SourceTest::SetUp();
    // The process id and test name keep parallel runs and separate tests from sharing a folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("cgsim-pictures-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    SourceTest::TearDown();
    std::error_code ignored;
    // Errors are ignored so a failed removal never fails the test.
    std::filesystem::remove_all(folder_, ignored);
  }
  // Writes a picture of one colour, given in OpenCV's B, G, R channel order, and returns its path.
  std::string Write(const std::string& name, const cv::Scalar& bgr, cv::Size size = {100, 50}) {
    const std::string path = (folder_ / name).string();
    EXPECT_TRUE(cv::imwrite(path, cv::Mat(size, CV_8UC3, bgr)));
    return path;
  }
  static cv::Vec3b First(const Bytes& frame) { return {frame[0], frame[1], frame[2]}; }

  std::filesystem::path folder_;
};

// Only a.png and b.png are readable pictures. The text file and the broken c.png are passed over,
// so frames show blue, red, blue and so on.
TEST_F(PictureTest, AFolderIsReplayedInNameOrderLooping) {
  Write("b.png", {0, 0, 200});
  Write("a.png", {200, 0, 0});
  std::ofstream(folder_ / "notes.txt") << "not a picture";
  std::ofstream(folder_ / "c.png") << "not a picture either";
  ASSERT_EQ(CGSimSetSourceImage(1, folder_.string().c_str()), CG_OK);
  const HCG h = Open(1);
  Recorder recorder;
  ASSERT_EQ(Start(h, recorder, VIDEO_FORMAT_RGB888, 64, 48), CG_OK);
  std::vector<cv::Vec3b> seen;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
    // Frame i lands in slot i % 2.
    const Bytes frame = ReadMemory((i % 2) * 64 * 48 * 3, 64 * 48 * 3);
    seen.push_back(First(frame));
    EXPECT_TRUE(std::equal(frame.begin() + 3, frame.end(), frame.begin()))
        << "one colour, whole frame";
  }
  const cv::Vec3b blue(200, 0, 0), red(0, 0, 200);
  EXPECT_EQ(seen, (std::vector<cv::Vec3b>{blue, red, blue, red, blue}));
}

TEST_F(PictureTest, APictureIsScaledAdjustedAndStoredInTheCardsFormat) {
  // A solid 31 x 17 picture scaled to 50 x 40 keeps its colour in the first and last pixels.
  const std::string path = Write("one.png", {40, 80, 120}, {31, 17});
  ASSERT_EQ(CGSimSetSourceImage(2, path.c_str()), CG_OK);
  const HCG h = Open(2);
  const Bytes frame = Capture(2, h, VIDEO_FORMAT_RGB888, 50, 40);
  EXPECT_EQ(First(frame), cv::Vec3b(40, 80, 120));
  EXPECT_EQ(First(Bytes(frame.end() - 3, frame.end())), cv::Vec3b(40, 80, 120));
  // Brightness 148 adds 20 to each channel: (40, 80, 120) becomes (60, 100, 140).
  ASSERT_EQ(CGAdjustVideo(h, CG_ADJUST_BRIGHTNESS, 148), CG_OK);
  EXPECT_EQ(First(Capture(2, h, VIDEO_FORMAT_RGB888, 50, 40)), cv::Vec3b(60, 100, 140));
  const Bytes grey = Capture(2, h, VIDEO_FORMAT_ALL8, 50, 40);
  // The channels are in B, G, R order, so luma is 0.114 x 60 + 0.587 x 100 + 0.299 x 140, which is
  // about 107.
  EXPECT_NEAR(grey[0], 0.114 * 60 + 0.587 * 100 + 0.299 * 140, 1);
}

TEST_F(PictureTest, NothingReadableIsRefused) {
  std::ofstream(folder_ / "notes.txt") << "not a picture";
  EXPECT_EQ(CGSimSetSourceImage(1, folder_.string().c_str()), CG_ERR_SOURCE_IMAGE);
  EXPECT_EQ(CGSimSetSourceImage(1, (folder_ / "notes.txt").string().c_str()), CG_ERR_SOURCE_IMAGE);
  EXPECT_EQ(CGSimSetSourceImage(1, (folder_ / "missing.png").string().c_str()),
            CG_ERR_SOURCE_IMAGE);
  EXPECT_EQ(CGSimSetSourceImage(1, (folder_ / "missing").string().c_str()), CG_ERR_SOURCE_IMAGE);
  EXPECT_GT(std::strlen(CGGetErrorString(CG_ERR_SOURCE_IMAGE)), 10u);
  const std::string path = Write("ok.png", {1, 2, 3});
  // A readable picture is still refused for card 9, which does not exist.
  EXPECT_EQ(CGSimSetSourceImage(9, path.c_str()), CG_ERR_NO_CARD);
  // A refused source leaves the one before; an empty path returns to the pattern.
  ASSERT_EQ(CGSimSetSourceImage(1, path.c_str()), CG_OK);
  EXPECT_EQ(CGSimSetSourceImage(1, (folder_ / "missing.png").string().c_str()),
            CG_ERR_SOURCE_IMAGE);
  const HCG h = Open(1);
  EXPECT_EQ(First(Capture(1, h, VIDEO_FORMAT_RGB888, 8, 8)), cv::Vec3b(1, 2, 3));
  EXPECT_EQ(CGSimSetSourceImage(1, ""), CG_OK);
  EXPECT_NE(First(Capture(1, h, VIDEO_FORMAT_RGB888, 8, 8)), cv::Vec3b(1, 2, 3));
  // A null path is accepted like the empty one.
  EXPECT_EQ(CGSimSetSourceImage(1, nullptr), CG_OK);
}

// A refusal says why, as far as it can be known, naming the path: the user
// of --source or CGSIM_SOURCE1 needs to know what to mend.
TEST_F(PictureTest, EachRefusalSaysWhy) {
  namespace fs = std::filesystem;
  const std::string folder = folder_.string();
  fs::create_directories(folder_ / "empty");
  fs::create_directories(folder_ / "notes");
  std::ofstream(folder_ / "notes" / "notes.txt") << "not a picture";
  std::ofstream(folder_ / "notes" / "more.txt") << "nor this";
  std::ofstream(folder_ / "notes.txt") << "not a picture";
  fs::create_directories(folder_ / "damaged");
  std::ofstream(folder_ / "damaged" / "cut.png") << "\x89PNG\r\n\x1a\n and then nothing usable";
  // The link points to its own name, so following it fails with ELOOP.
  fs::create_symlink("loop", folder_ / "loop");
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  const std::string ok = Write("ok.png", {1, 2, 3});
  const struct {
    std::string path;
    // An empty reason marks a path that is accepted.
    std::string why;  ///< empty: the path holds a picture
  } kCases[] = {
      {folder + "/missing.png", "there is no file or folder " + folder + "/missing.png"},
      {folder + "/missing/a.png", "there is no file or folder " + folder + "/missing/a.png"},
      {folder + "/empty", "the folder " + folder + "/empty holds no files"},
      {folder + "/notes", "none of the 2 files in the folder " + folder +
                              "/notes is a picture file OpenCV reads"},
      {folder + "/notes.txt", folder + "/notes.txt is not a picture file OpenCV reads"},
      {folder + "/damaged/cut.png",
       folder + "/damaged/cut.png looks like a picture but cannot be decoded"},
      {folder + "/damaged", folder + "/damaged/cut.png looks like a picture but cannot be decoded"},
      {folder + "/loop", folder + "/loop cannot be reached: " +
                             std::error_code(ELOOP, std::generic_category()).message()},
      {folder + "/fifo", folder + "/fifo is neither a file nor a folder"},
      {ok, ""},
      {folder, ""},  // ok.png; the text, the link and the FIFO beside it are passed over
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CGSimSetSourceImage(1, c.path.c_str()), c.why.empty() ? CG_OK : CG_ERR_SOURCE_IMAGE);
    char text[512];
    // Returns the reason's length and writes it into text. A readable source gives length 0 and
    // empty text.
    const size_t length = CGSimSourceImageProblem(c.path.c_str(), text, sizeof text);
    EXPECT_EQ(length, std::strlen(text));
    // Checks only that the message starts with the expected reason, leaving room for detail after
    // it.
    EXPECT_EQ(std::string(text).rfind(c.why, 0), 0u) << text;
    EXPECT_EQ(c.why.empty(), length == 0) << text;
  }
  // Cut to the room given, the whole length returned, as snprintf does.
  const std::string missing = folder + "/missing.png";
  char small[8];
  // Like snprintf, the full length is returned while only seven characters and the terminator are
  // written.
  const size_t length = CGSimSourceImageProblem(missing.c_str(), small, sizeof small);
  EXPECT_EQ(length, ("there is no file or folder " + missing).size());
  EXPECT_STREQ(small, "there i");
  EXPECT_EQ(CGSimSourceImageProblem(missing.c_str(), nullptr, 0), length);
  // A null path counts as no problem and clears the buffer.
  EXPECT_EQ(CGSimSourceImageProblem(nullptr, small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
}

// A picture removed after it was chosen gives black frames, not a failure.
TEST_F(PictureTest, APictureThatVanishesGivesBlackFrames) {
  const std::string path = Write("gone.png", {90, 90, 90});
  ASSERT_EQ(CGSimSetSourceImage(1, path.c_str()), CG_OK);
  std::filesystem::remove(path);
  const Bytes frame = Capture(1, Open(1), VIDEO_FORMAT_ALL8, 8, 8);
  // An 8 x 8 ALL8 frame is 64 bytes, all zero, because the picture was deleted after it was
  // chosen.
  EXPECT_EQ(frame, Bytes(64, 0));
}

}  // namespace
}  // namespace cgsim_test
