// SPDX-License-Identifier: LGPL-2.1-or-later
// How every program speaks of a channel: both numberings once in each
// label, one word and one sentence per state.
#include <gtest/gtest.h>

#include <cstring>

#include "ChannelState.h"

namespace vessaro::host {
namespace {

TEST(ChannelState, LabelsCountFromOneWithTheIndexBeside) {
  EXPECT_EQ(ChannelLabel(0), "channel 1 (channel=0)");
  EXPECT_EQ(ChannelLabel(3, "/dev/video3"), "channel 4 (channel=3, /dev/video3)");
  // An empty device string is left out of the label just as a missing one is, so no trailing comma
  // appears.
  EXPECT_EQ(ChannelLabel(1, ""), "channel 2 (channel=1)");
  // Asking for the first index past the last channel gives the refusal text, which names that
  // channel in both numberings and then the valid index range.
  EXPECT_EQ(NoSuchChannelText(kChannels),
            "channel 5 (channel=4) does not exist: the channels are channel=0 to 3");
}

TEST(ChannelState, EveryStateHasAWordAndASentence) {
  struct Case {
    int state;
    const char* word;
    // It is matched as a substring, so the sentence may carry more words around it.
    const char* said;  // a part of the sentence
  };
  // 42 is outside every named state, so it checks the UNKNOWN fallback, which quotes the raw
  // number.
  const Case cases[] = {
      {VESSARO_CHANNEL_UNUSED, "UNUSED", "not in use by the settings"},
      {VESSARO_CHANNEL_STOPPED, "STOPPED", "the capture does not snap"},
      {VESSARO_CHANNEL_RUNNING, "RUNNING", "running"},
      {VESSARO_CHANNEL_NO_SIGNAL, "NO SIGNAL",
       "no signal on its input, its frames are black: check the camera and its cable"},
      {VESSARO_CHANNEL_FAILED, "FAILED", "failed to start, or its snapping ended with an error "
                                         "(SDK code -7)"},
      {VESSARO_CHANNEL_GONE, "GONE", "went away (unplugged, or its driver unloaded; SDK code -7)"},
      {42, "UNKNOWN", "in state 42"},
  };
  for (const Case& c : cases) {
    VessaroChannelStatus status{};
    status.state = c.state;
    // Every case gets the same error code; only FAILED and GONE are expected to quote it, as "SDK
    // code -7".
    status.lastError = -7;
    EXPECT_STREQ(ChannelStateName(c.state), c.word);
    EXPECT_NE(ChannelStateSentence(status).find(c.said), std::string::npos)
        << ChannelStateSentence(status);
  }
}

}  // namespace
}  // namespace vessaro::host
