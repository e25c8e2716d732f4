// SPDX-License-Identifier: LGPL-2.1-or-later
// A soak of generation 1 on four vivid cards while vivid's fault-injection
// controls are set at random: dropped buffers, corrupt buffers, failed QBUF,
// fatal streaming errors. Afterwards, with the faults cleared, every camera
// converts again, nothing hung, and each camera's figures add up (frames
// converted + lost = the last frame number). The restarts were told to the
// host as warnings, limited as the log is; no channel stopped.
//
// VESSARO_SOAK_SECONDS sets the length (20 when unset), VESSARO_SOAK_SEED the
// seed (from the clock when unset); the seed is printed, so a failing run can
// be repeated. tests/vivid/README.md says how to run it for an hour.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../gen1/VessaroFixture.h"
#include "VividSupport.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long EnvironmentNumber(const char* name, long otherwise) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtol(text, nullptr, 10) : otherwise;
}

class SoakTest : public VessaroTest {
 protected:
  void SetUp() override {
    VIVID_OR_SKIP(4);
    ASSERT_EQ(setenv("VESSARO_CARD_SDK", "v4l2", 1), 0);
    vivid::ResetAll();
    VessaroTest::SetUp();
  }
  void TearDown() override {
    vivid::ResetAll();
    VessaroTest::TearDown();
  }
};

TEST_F(SoakTest, FourCardsLiveThroughRandomFaults) {
  const long seconds = EnvironmentNumber("VESSARO_SOAK_SECONDS", 20);
  const unsigned seed = static_cast<unsigned>(
      EnvironmentNumber("VESSARO_SOAK_SEED", Clock::now().time_since_epoch().count() % 1000000));
  std::printf("soak: %ld s, seed %u (VESSARO_SOAK_SEED=%u repeats it)\n", seconds, seed, seed);
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);

  StoreSettings(Settings(4, 320, 240, 0, 0, 0, 0, VIDEO_FORMAT_RGB888));
  Vessaro vessaro;
  ASSERT_TRUE(vessaro.InitCard());
  ASSERT_EQ(vessaro.Capture(), CardCapturing);

  const std::vector<std::string> paths = vivid::Devices();
  std::deque<vivid::Device> devices;  // not movable: a deque keeps them in place
  for (int c = 0; c < 4; ++c) devices.emplace_back(paths[c]);
  // A fatal error at most every 2 s per card: a card gives up only after
  // three fatal errors in a row with no good frame between them.
  std::vector<Clock::time_point> lastFatal(4, Clock::now() - 10s);
  int faults[5] = {};
  const char* kNames[5] = {"Percentage of Dropped Buffers", "Inject V4L2_BUF_FLAG_ERROR",
                           "Inject VIDIOC_QBUF Error", "Inject Fatal Streaming Error",
                           "Percentage of Dropped Buffers"};
  std::vector<int> fatal(4, 0);
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 400));
    const int card = static_cast<int>(random() % 4);
    int fault = static_cast<int>(random() % 5);
    if (fault == 3 && Clock::now() - lastFatal[card] < 2s) fault = 1;
    if (fault == 3) {
      lastFatal[card] = Clock::now();
      ++fatal[card];
    }
    // 0: some buffers dropped; 4: none dropped again.
    const int value = fault == 0 ? static_cast<int>(random() % 60) : fault == 4 ? 0 : 1;
    ASSERT_TRUE(devices[card].SetNamed(kNames[fault], value)) << kNames[fault];
    ++faults[fault];
  }
  std::printf("soak: %d drop settings, %d corrupt, %d QBUF, %d fatal, %d drops off\n", faults[0],
              faults[1], faults[2], faults[3], faults[4]);

  // Faults cleared: every camera converts again.
  for (const vivid::Device& device : devices) device.SetNamed("Percentage of Dropped Buffers", 0);
  VessaroFrameInfo before[4], now[4];
  for (int c = 0; c < 4; ++c) ASSERT_EQ(vessaro.GetFrameInfo(c, &before[c]), 1);
  bool all = false;
  for (int attempt = 0; attempt < 200 && !all; ++attempt) {
    std::this_thread::sleep_for(50ms);
    all = true;
    for (int c = 0; c < 4; ++c) {
      ASSERT_EQ(vessaro.GetFrameInfo(c, &now[c]), 1);
      all = all && now[c].framesConverted >= before[c].framesConverted + 5;
    }
  }
  for (int c = 0; c < 4; ++c)
    EXPECT_GE(now[c].framesConverted, before[c].framesConverted + 5)
        << "camera " << c + 1 << " converts again (seed " << seed << ")";

  EXPECT_EQ(vessaro.Capture(), CardStopped);
  for (int c = 0; c < 4; ++c) {
    VessaroFrameInfo info;
    ASSERT_EQ(vessaro.GetFrameInfo(c, &info), 1);
    std::printf("soak: camera %d: %lld converted, %lld lost, last frame %lld\n", c + 1,
                static_cast<long long>(info.framesConverted),
                static_cast<long long>(info.framesLost), static_cast<long long>(info.frameNumber));
    EXPECT_EQ(info.framesConverted + info.framesLost, info.frameNumber)
        << "camera " << c + 1 << " (seed " << seed << ")";
  }
  // One warning per topic (restarts, buffers set aside) and camera at first,
  // then at most one per 5 s: a card that fails often never floods the host.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const int limit = 2 * (static_cast<int>(elapsed / 5) + 1);
  std::vector<int> warnings(4, 0);
  for (const testing::Message& m : messages.messages()) {
    ASSERT_EQ(m.caption, "Warning") << m.text;
    ASSERT_EQ(m.text.rfind("Channel ", 0), 0u) << m.text;
    const int c = m.text[8] - '1';
    ASSERT_TRUE(c >= 0 && c < 4) << m.text;
    EXPECT_EQ(m.text.rfind("Channel " + std::to_string(c + 1) + " (card " +
                               std::to_string(c + 1) + ", " + paths[c] + "): ",
                           0),
              0u)
        << m.text;
    ++warnings[c];
  }
  for (int c = 0; c < 4; ++c) {
    std::printf("soak: camera %d: %d fatal errors injected, %d warnings\n", c + 1, fatal[c],
                warnings[c]);
    EXPECT_LE(warnings[c], limit) << "camera " << c + 1 << " (seed " << seed << ")";
    if (fatal[c] > 0) {
      EXPECT_GE(warnings[c], 1) << "camera " << c + 1 << " (seed " << seed << ")";
    }
  }
}

}  // namespace
}  // namespace vessaro
