// SPDX-License-Identifier: LGPL-2.1-or-later
// A fresh simulator with four cards and a CardChannels, with
// the policy of the generation this test program checks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include <vessaro/CGSim.h>

#include "CardChannels.h"
#include "ChannelLimits.h"
#include "TestSupport.h"

namespace vessaro {

/// The generation whose channel policy the tests run with (1 or 2).
inline constexpr int kGeneration = VESSARO_TEST_GENERATION;

/// The policies the capture objects hand in.
inline constexpr ChannelPolicy kGeneration1Policy{true, CardFailureBoxes::kSdkTextEveryFailure};
inline constexpr ChannelPolicy kGeneration2Policy{false, CardFailureBoxes::kNamedOncePerCard};
inline constexpr ChannelPolicy kPolicy = kGeneration == 1 ? kGeneration1Policy : kGeneration2Policy;

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { CGSimReset(kMaxChannels); }

  /// `count` channels with the same program.
  void Open(int count, const ChannelProgram& program = {}) {
    std::vector<ChannelProgram> programs(count > 0 ? count : 0, program);
    channels->SetDispDesc(programs.data(), count);
  }

  testing::MessageRecorder messages;  // outlives the channels, which may report
  std::unique_ptr<CardChannels> channels = std::make_unique<CardChannels>(kPolicy);
};

inline ChannelProgram Program(int width, int height, int videoFormat) {
  ChannelProgram p;
  p.width = width;
  p.height = height;
  p.videoFormat = videoFormat;
  return p;
}

}  // namespace vessaro
