// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-serve's capture side on the simulated cards, frames on request:
// a channel's feed encodes each frame once whatever the number of watchers
// and nothing while nobody watches, its JPEG holds the picture, and the
// service counts and samples the channels of either generation, through a
// reload and a card that loses its signal or goes away. Runs under both
// sanitizers: the feeds and the host thread hand frames and figures across
// threads.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <vessaro/CGSim.h>

#include "CaptureService.h"
#include "ChannelFeed.h"
#include "ChannelState.h"
#include "ServedStates.h"
#include "TestFiles.h"

namespace vessaro::serve {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

/// CardConfig.xml with `channels` channels of `width` x `height`, unturned.
std::string CardConfig(int channels, int videoFormat, int width, int height) {
  std::string xml = "<Config><CardParam><CardType>qp</CardType><VideoFormat>" +
                    std::to_string(videoFormat) +
                    "</VideoFormat><VideoSource>0</VideoSource><SourceIndex>1</SourceIndex>"
                    "</CardParam>";
  for (int i = 0; i < channels; ++i) {
    xml += "<Capture><ImageSize width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) +
           "\"/><ImageParam brightness=\"128\" contrast=\"128\" hue=\"128\" "
           "saturation=\"128\"/><Crop left=\"0\" right=\"0\" top=\"0\" bottom=\"0\"/>"
           "<Rotate>3</Rotate></Capture>";
  }
  return xml + "</Config>";
}

/// Counts the frames a feed tells of, and waits for them.
class FrameCounter {
 public:
  void Count(int) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++frames_;
    changed_.notify_all();
  }
  /// Waits up to 5 s until `frames` were told.
  bool WaitFor(int frames) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return frames_ >= frames; });
  }
  int frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;  ///< guards frames_
  std::condition_variable changed_;
  int frames_ = 0;
};

class ServeCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    CGSimReset(4);  // frames only on request
    CGSimSetTraceEnabled(0);
    folder_ = testing::FreshTestFolder(fs::current_path());
    setenv("VESSARO_SETTINGS_DIR", folder_.c_str(), 1);
  }
  void TearDown() override { unsetenv("VESSARO_SETTINGS_DIR"); }

  void WriteConfig(int channels, int videoFormat = 5, int width = 64, int height = 48) {
    testing::WriteFile(folder_ / "CardConfig.xml",
                       CardConfig(channels, videoFormat, width, height));
  }
  /// Polls the service's samples (every 250 ms) until `accept` holds, up to 3 s.
  template <typename Accept>
  static bool SampleUntil(CaptureService& service, Accept accept) {
    for (int i = 0; i < 60; ++i) {
      if (accept(service.Reports())) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  /// The capture of `generation` through the adapter, settings by the rule
  /// (VESSARO_SETTINGS_DIR).
  static std::unique_ptr<Capture> Open(int generation) {
    std::string problem;
    std::unique_ptr<Capture> capture = OpenCapture(generation, nullptr, problem);
    EXPECT_NE(capture, nullptr) << problem;
    return capture;
  }

  fs::path folder_;
};

TEST_F(ServeCapture, EachFrameIsEncodedOnceAndOnlyWhileWatched) {
  WriteConfig(1);
  std::unique_ptr<Capture> capture = Open(2);
  capture->Start();
  FrameCounter counter;
  std::vector<std::string> problems;
  ChannelFeed feed(
      *capture, 0, 80, [&counter](int channel) { counter.Count(channel); },
      [&problems](const std::string& line) { problems.push_back(line); });

  // Nobody watches: frames come, nothing is taken or encoded.
  ASSERT_EQ(CGSimDeliverFrames(1, 3), 3);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(counter.frames(), 0);
  EXPECT_EQ(feed.Newest(), nullptr);
  EXPECT_EQ(feed.histogram().count(), 0u);

  // Three watchers: the frame in the buffer first, then each new frame,
  // each encoded once.
  feed.Watch();
  feed.Watch();
  feed.Watch();
  ASSERT_TRUE(counter.WaitFor(1));
  for (int frame = 2; frame <= 6; ++frame) {
    ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
    ASSERT_TRUE(counter.WaitFor(frame)) << "frame " << frame;
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(counter.frames(), 6);
  EXPECT_EQ(feed.histogram().count(), 6u);
  ASSERT_NE(feed.Newest(), nullptr);
  EXPECT_EQ(feed.Newest()->info.frameNumber, 8);  // 3 unwatched, then 5 more

  // The last watcher leaves: the wait ends and nothing more is encoded.
  feed.Unwatch();
  feed.Unwatch();
  feed.Unwatch();
  ASSERT_EQ(CGSimDeliverFrames(1, 3), 3);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(counter.frames(), 6);
  EXPECT_TRUE(problems.empty()) << problems.front();
  feed.Stop();
}

/// A picture sink that keeps the frame numbers and sizes it was handed.
class RecordingSink final : public PictureSink {
 public:
  void Take(const PictureView& picture, const VessaroFrameInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(info.frameNumber);
    width_ = picture.width;
    changed_.notify_all();
  }
  bool WaitFor(size_t frames) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return frames_.size() >= frames; });
  }
  std::vector<int64_t> frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;  ///< guards the fields below
  std::condition_variable changed_;
  std::vector<int64_t> frames_;
  int width_ = 0;
};

TEST_F(ServeCapture, SinksTakeEveryPictureRawAndNothingIsEncodedForThem) {
  WriteConfig(1);
  std::unique_ptr<Capture> capture = Open(2);
  capture->Start();
  FrameCounter counter;
  ChannelFeed feed(
      *capture, 0, 80, [&counter](int channel) { counter.Count(channel); },
      [](const std::string&) {});
  auto first = std::make_shared<RecordingSink>();
  auto second = std::make_shared<RecordingSink>();
  feed.AddSink(first);
  feed.AddSink(second);
  for (int frame = 1; frame <= 4; ++frame) {
    ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
    ASSERT_TRUE(first->WaitFor(static_cast<size_t>(frame))) << "frame " << frame;
    ASSERT_TRUE(second->WaitFor(static_cast<size_t>(frame))) << "frame " << frame;
  }
  EXPECT_EQ(first->frames(), (std::vector<int64_t>{1, 2, 3, 4}));
  // Sinks alone: no JPEG.
  EXPECT_EQ(counter.frames(), 0);
  EXPECT_EQ(feed.Newest(), nullptr);

  // A JPEG watcher beside a sink: both get each frame once.
  feed.RemoveSink(second.get());
  feed.Watch();
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  ASSERT_TRUE(first->WaitFor(5));
  ASSERT_TRUE(counter.WaitFor(1));
  EXPECT_EQ(second->frames().size(), 4u);

  // The last one gone: nothing more is taken.
  feed.Unwatch();
  feed.RemoveSink(first.get());
  ASSERT_EQ(CGSimDeliverFrames(1, 2), 2);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(first->frames().size(), 5u);
  feed.Stop();
}

TEST_F(ServeCapture, TheJpegHoldsThePictureInAnMjpegPart) {
  struct Case {
    int videoFormat;
    int samples;
  };
  for (const Case c : {Case{5, 1}, Case{1, 3}}) {
    SCOPED_TRACE("video format " + std::to_string(c.videoFormat));
    CGSimReset(4);
    constexpr int kWidth = 64, kHeight = 48;
    WriteConfig(1, c.videoFormat, kWidth, kHeight);
    // A frame of known bytes: a ramp across, the same in every sample.
    std::vector<unsigned char> bytes(static_cast<size_t>(kWidth * kHeight * c.samples));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int s = 0; s < c.samples; ++s)
          bytes[static_cast<size_t>((y * kWidth + x) * c.samples + s)] =
              static_cast<unsigned char>(x * 4);
    CGSimSetFrame(1, bytes.data(), bytes.size());
    std::unique_ptr<Capture> capture = Open(2);
    capture->Start();
    FrameCounter counter;
    ChannelFeed feed(
        *capture, 0, 90, [&counter](int channel) { counter.Count(channel); },
        [](const std::string&) {});
    feed.Watch();
    ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
    ASSERT_TRUE(counter.WaitFor(1));
    const std::shared_ptr<const EncodedFrame> frame = feed.Newest();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, kWidth);
    EXPECT_EQ(frame->height, kHeight);

    // The part: the boundary, the headers with the JPEG's length, the JPEG, a line end.
    gsize partSize = 0;
    const auto* part = static_cast<const char*>(g_bytes_get_data(frame->part, &partSize));
    const std::string head(part, frame->jpegOffset);
    EXPECT_EQ(head.rfind("--vessaroframe\r\nContent-Type: image/jpeg\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Length: " + std::to_string(frame->jpegSize) + "\r\n"),
              std::string::npos)
        << head;
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
    EXPECT_EQ(partSize, frame->jpegOffset + frame->jpegSize + 2);
    EXPECT_EQ(std::string(part + partSize - 2, 2), "\r\n");

    // Decoded, the picture within JPEG's loss.
    tjhandle decoder = tjInitDecompress();
    std::vector<unsigned char> decoded(bytes.size());
    ASSERT_EQ(tjDecompress2(decoder, reinterpret_cast<const unsigned char*>(part) +
                                         frame->jpegOffset,
                            frame->jpegSize, decoded.data(), kWidth, 0, kHeight,
                            c.samples == 1 ? TJPF_GRAY : TJPF_BGR, 0),
              0)
        << tjGetErrorStr2(decoder);
    tjDestroy(decoder);
    double difference = 0;
    for (size_t i = 0; i < bytes.size(); ++i) difference += std::abs(decoded[i] - bytes[i]);
    EXPECT_LT(difference / static_cast<double>(bytes.size()), 3.0);
    feed.Stop();
  }
}

TEST_F(ServeCapture, Generation2ChannelsAreCountedSampledAndReloaded) {
  WriteConfig(2, 5, 64, 48);
  FrameCounter counter;
  int reloads = 0;
  std::mutex mutex;  // guards reloads
  CaptureService service(
      80,
      {[&counter](int channel) { counter.Count(channel); },
       [&] {
         std::lock_guard<std::mutex> lock(mutex);
         ++reloads;
       },
       [](const std::string&) {}});
  service.Start(Open(2));
  EXPECT_EQ(service.channelCount(), 2);
  // The probe tells each channel's size without anyone watching.
  EXPECT_TRUE(SampleUntil(service, [](const std::vector<ChannelReport>& reports) {
    return reports.size() == 2 && reports[1].width == 64 && reports[1].height == 48;
  }));
  EXPECT_STREQ(service.Reports()[1].figures.status.device, "simulated card 2");

  // Watched across a reload to three channels of another size: the feed
  // goes on with the new pictures.
  service.feed(0).Watch();
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  ASSERT_TRUE(counter.WaitFor(1));
  WriteConfig(3, 5, 32, 24);
  service.RequestReload();
  EXPECT_TRUE(SampleUntil(service, [](const std::vector<ChannelReport>& reports) {
    return reports.size() == 3 && reports[0].width == 32;
  }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(reloads, 1);
  }
  const int before = counter.frames();
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  ASSERT_TRUE(counter.WaitFor(before + 1));
  EXPECT_EQ(service.feed(0).Newest()->width, 32);
  service.feed(0).Unwatch();
  service.Stop();
}

TEST_F(ServeCapture, Generation1IsOneChannelAsHealthyAsItsWorstCamera) {
  // No CardSetting.ini: the library writes its defaults, two cameras of 400 x 300.
  CaptureService service(80, {[](int) {}, [] {}, [](const std::string&) {}});
  service.Start(Open(1));
  ASSERT_EQ(service.channelCount(), 1);
  EXPECT_TRUE(SampleUntil(service, [](const std::vector<ChannelReport>& reports) {
    return reports.size() == 1 && reports[0].width == 800 && reports[0].height == 300;
  }));
  EXPECT_STREQ(service.Reports()[0].figures.status.device,
               "simulated card 1, simulated card 2");

  struct Step {
    const char* what;
    void (*act)();
    int state;
  };
  const Step steps[] = {
      {"running", [] {}, VESSARO_CHANNEL_RUNNING},
      {"card 2 without signal", [] { CGSimSetSignal(2, 0); }, VESSARO_CHANNEL_NO_SIGNAL},
      {"card 2 gone", [] { CGSimRemoveCard(2); }, VESSARO_CHANNEL_GONE},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_TRUE(SampleUntil(service, [&step](const std::vector<ChannelReport>& reports) {
      return reports.size() == 1 && reports[0].figures.status.state == step.state;
    })) << step.what << ": " << host::ChannelStateName(service.Reports()[0].figures.status.state);
  }
  EXPECT_EQ(service.Reports()[0].figures.status.lastError, -12);  // CG_ERR_DEVICE_GONE
  service.Stop();
}

}  // namespace
}  // namespace vessaro::serve
