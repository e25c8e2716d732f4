// SPDX-License-Identifier: LGPL-2.1-or-later
// The health of a simulated card: its name and description, its input's
// signal (black frames without one) and its removal (the end-of-snap callback, then "gone" from
// every call until EndCGCard).
#include <algorithm>
#include <string>

#include <vessaro/CGCardInfo.h>

#include "SimTest.h"

namespace cgsim_test {
namespace {

using SignalTest = SimTest;

// The name is cut to fit the buffer and still ends in a terminator. An unknown card clears the
// buffer, while a null buffer or a zero size is refused before any card is looked up.
TEST_F(SignalTest, CardNamesAndTheirRefusals) {
  char name[64] = "x";
  EXPECT_EQ(CGGetCardName(2, name, sizeof name), CG_OK);
  EXPECT_STREQ(name, "simulated card 2");
  char small[8];
  EXPECT_EQ(CGGetCardName(2, small, sizeof small), CG_OK);
  // "simulated card 2" in eight bytes keeps seven characters plus the terminator.
  EXPECT_STREQ(small, "simulat") << "cut to the room given";
  EXPECT_EQ(CGGetCardName(5, name, sizeof name), CG_ERR_NO_CARD);
  // The buffer is cleared on failure, so the "simulated card 2" written above does not survive
  // into this call's result.
  EXPECT_STREQ(name, "");
  EXPECT_EQ(CGGetCardName(1, nullptr, 64), CG_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(CGGetCardName(1, name, 0), CG_ERR_INVALID_ARGUMENT);
}

// The query needs no open card, and tells the input the programmed source
// and index select, and the signal CGSimSetSignal left.
TEST_F(SignalTest, CardInfoTellsTheSelectedInputTheSignalAndTheFormats) {
  // Each case programs the card through an open handle, closes it, then sets the signal and
  // queries by card number. This shows the programming outlives the handle.
  struct Case {
    int source, index;  // programmed with CGSetVideoSource (the card then closed)
    int signal;         // CGSimSetSignal
    // Sources 0 and 1 both map the index straight to an input: {1, 2} gives input 2. Index 4 or -1
    // falls outside the four inputs, and sources 2 and 7 name none, so they give -1.
    int currentInput;   // -1: the pair names none of the four camera inputs
  };
  const Case cases[] = {
      {0, 0, 1, 0},  {0, 1, 1, 1},  {0, 3, 0, 3},   {1, 2, 1, 2},
      {2, 0, 1, -1}, {0, 4, 0, -1}, {1, -1, 1, -1}, {7, 0, 1, -1},
  };
  for (const Case& c : cases) {
    const HCG h = Open(2);
    ASSERT_EQ(CGSetVideoSource(h, c.source, c.index), CG_OK);
    ASSERT_EQ(EndCGCard(h), CG_OK);
    CGSimSetSignal(2, c.signal);
    tagCG_CARD_INFO info;
    ASSERT_EQ(CGGetCardInfo(2, &info, sizeof info), CG_OK);
    EXPECT_EQ(info.currentInput, c.currentInput) << c.source << ", " << c.index;
    EXPECT_EQ(info.signal, c.signal) << c.source << ", " << c.index;
  }

  // Card 1 is never programmed here, so its record shows the defaults.
  tagCG_CARD_INFO info;
  ASSERT_EQ(CGGetCardInfo(1, &info, sizeof info), CG_OK);
  EXPECT_EQ(info.cardNumber, 1);
  EXPECT_STREQ(info.device, "simulated");
  EXPECT_STREQ(info.driver, "cgsim");
  EXPECT_STREQ(info.cardName, "simulated card 1");
  EXPECT_EQ(info.currentInput, 0) << "an unprogrammed card: source 0, index 0";
  ASSERT_EQ(info.inputCount, 4);
  EXPECT_EQ(info.inputTotal, 4);
  for (int input = 0; input < 4; ++input) {
    EXPECT_EQ(info.inputs[input].name, "Camera " + std::to_string(input));
    EXPECT_EQ(info.inputs[input].type, CG_INPUT_CAMERA);
    EXPECT_EQ(info.inputs[input].typeIndex, input);
  }
  // Formats are indexed by their VIDEO_FORMAT value, so formats[format] below reads each entry
  // directly from VIDEO_FORMAT_YUV422 through VIDEO_FORMAT_LIMIT8.
  ASSERT_EQ(info.formatCount, 7);
  EXPECT_EQ(info.formatTotal, 7);
  for (int format = VIDEO_FORMAT_YUV422; format <= VIDEO_FORMAT_LIMIT8; ++format) {
    const tagCG_FORMAT_INFO& f = info.formats[format];
    EXPECT_EQ(f.videoFormat, format);
    ASSERT_EQ(f.sizeCount, 1);
    EXPECT_EQ(f.sizes[0].minWidth, 1);
    EXPECT_EQ(f.sizes[0].maxWidth, 4096);
    EXPECT_EQ(f.sizes[0].maxHeight, 4096);
  }
  EXPECT_STREQ(info.formats[VIDEO_FORMAT_ALL8].code, "ALL8");

  // A failed query still fills the record with the card number asked for, no inputs, and -1 for
  // input and signal. A caller ignoring the result therefore sees nothing from an earlier call.
  EXPECT_EQ(CGGetCardInfo(5, &info, sizeof info), CG_ERR_NO_CARD);
  EXPECT_EQ(info.cardNumber, 5);
  EXPECT_EQ(info.inputCount, 0) << "a failed call leaves no stale record";
  EXPECT_EQ(info.currentInput, -1);
  EXPECT_EQ(info.signal, -1);
  EXPECT_EQ(CGGetCardInfo(1, nullptr, sizeof info), CG_ERR_INVALID_ARGUMENT);
  // A size one byte short of the full record is refused.
  EXPECT_EQ(CGGetCardInfo(1, &info, sizeof info - 1), CG_ERR_INVALID_ARGUMENT);
  // After removal the query reports the card gone but still fills the fields known without the
  // device.
  CGSimRemoveCard(3);
  EXPECT_EQ(CGGetCardInfo(3, &info, sizeof info), CG_ERR_DEVICE_GONE);
  EXPECT_STREQ(info.device, "simulated") << "what could be learnt is still told";
}

TEST_F(SignalTest, WithoutASignalTheCardDeliversBlackFrames) {
  const HCG h = Open(1);
  int present = -1;
  EXPECT_EQ(CGGetSignalStatus(h, &present), CG_OK);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(CGGetSignalStatus(h, nullptr), CG_ERR_INVALID_ARGUMENT);
  // A value other than the handle Open returned is refused as an invalid handle.
  EXPECT_EQ(CGGetSignalStatus(h + (1u << 5), &present), CG_ERR_INVALID_HANDLE);

  Recorder recorder;
  ASSERT_EQ(Start(h, recorder, VIDEO_FORMAT_YUV422, 64, 48), CG_OK);
  CGSimSetSignal(1, 0);
  EXPECT_EQ(CGGetSignalStatus(h, &present), CG_OK);
  EXPECT_EQ(present, 0);
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  const std::vector<uint8_t> frame = ReadMemory(0, 64 * 48 * 2);
  // Every byte of the 64 x 48 x 2 = 6144-byte frame is zero, yet the frame is still delivered and
  // counted.
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), static_cast<long>(frame.size()));
  CGSimSetSignal(1, 1);
  ASSERT_EQ(CGSimDeliverFrames(1, 1), 1);
  // The second frame lands in slot 1, one frame size (6144 bytes) after slot 0.
  const std::vector<uint8_t> pattern = ReadMemory(64 * 48 * 2, 64 * 48 * 2);
  EXPECT_LT(std::count(pattern.begin(), pattern.end(), 0), static_cast<long>(pattern.size()));
  EXPECT_EQ(recorder.Count(), 2u) << "no signal still delivers every frame";

  CGSimSetSignal(1, 0);
  // The signal is set to 0 again just before the reset, so a present signal on the reopened card
  // can only come from the reset.
  CGSimReset(4);  // gives the signal back
  const HCG again = Open(1);
  EXPECT_EQ(CGGetSignalStatus(again, &present), CG_OK);
  EXPECT_EQ(present, 1);
}

TEST_F(SignalTest, ARemovedCardEndsItsSnapAndAnswersGoneUntilClosed) {
  const HCG h = Open(1);
  const HCG other = Open(2);
  Recorder recorder;
  ASSERT_EQ(Start(h, recorder, VIDEO_FORMAT_ALL8, 64, 48), CG_OK);
  ASSERT_EQ(CGSimDeliverFrames(1, 2), 2);
  CGSimRemoveCard(1);
  // The end-of-snap call comes from the snap thread after removal, so the test waits for it rather
  // than counting at once.
  ASSERT_TRUE(recorder.WaitFor(3));
  const auto calls = recorder.Calls();
  ASSERT_EQ(calls.size(), 3u);
  // The end call is marked by slotIndex -1 with the error code in frameNumber, so a callback must
  // check the slot before reading memory.
  EXPECT_EQ(calls[2].info.slotIndex, -1);
  EXPECT_EQ(calls[2].info.frameNumber, CG_ERR_DEVICE_GONE);
  EXPECT_EQ(calls[2].info.context, &recorder);
  EXPECT_EQ(calls[2].thread, calls[0].thread) << "on the card's snap thread";
  EXPECT_EQ(CGSimDeliverFrames(1, 1), 0) << "no frame follows";

  int present = 0;
  EXPECT_EQ(CGGetSignalStatus(h, &present), CG_ERR_DEVICE_GONE);
  EXPECT_EQ(CGSetVideoFormat(h, VIDEO_FORMAT_ALL8), CG_ERR_DEVICE_GONE);
  EXPECT_EQ(CGStartSnapEx(h, 0, 1, 2), CG_ERR_DEVICE_GONE);
  // Close reports the card gone yet still ends the registration.
  EXPECT_EQ(CGCloseSnapEx(h), CG_ERR_DEVICE_GONE) << "it still ends the registration";
  EXPECT_EQ(CGGetSignalStatus(other, &present), CG_OK) << "the other card is there";
  EXPECT_EQ(EndCGCard(h), CG_OK);
  HCG reopened = 0;
  // A removed card cannot be opened again until a reset.
  EXPECT_EQ(BeginCGCard(1, &reopened), CG_ERR_DEVICE_GONE);
  EXPECT_EQ(recorder.Count(), 3u);

  CGSimReset(4);
  EXPECT_EQ(BeginCGCard(1, &reopened), CG_OK) << "a reset plugs it in again";
}

TEST_F(SignalTest, ClosingTheSnapBeforeTheEndIsDeliveredCallsNothingMore) {
  // Many rounds: the close races the snap thread's end-of-snap callback.
  for (int round = 0; round < 20; ++round) {
    // Each round starts with a reset because the previous round removed card 1.
    CGSimReset(4);
    const HCG h = Open(1);
    Recorder recorder;
    ASSERT_EQ(Start(h, recorder, VIDEO_FORMAT_ALL8, 16, 16), CG_OK);
    CGSimRemoveCard(1);
    // Close follows removal at once, so the end-of-snap callback may or may not have run before
    // it.
    CGCloseSnapEx(h);
    const size_t seen = recorder.Count();
    // No frames were requested, so the only possible call is the end-of-snap one.
    EXPECT_LE(seen, 1u);
    EXPECT_EQ(recorder.Count(), seen) << "nothing after CGCloseSnapEx returned";
    EXPECT_EQ(EndCGCard(h), CG_OK);
  }
  // A card that is not snapping goes away quietly.
  CGSimReset(4);
  const HCG h = Open(1);
  CGSimRemoveCard(1);
  EXPECT_EQ(CGSetVideoFormat(h, VIDEO_FORMAT_ALL8), CG_ERR_DEVICE_GONE);
  // Removing an unknown card number is a no-op rather than an error.
  CGSimRemoveCard(9);  // no such card: ignored
}

}  // namespace
}  // namespace cgsim_test
