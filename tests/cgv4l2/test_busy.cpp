// SPDX-License-Identifier: LGPL-2.1-or-later
// A second process on the same card: another program streams from the
// device, so starting the card fails with EBUSY, and the message of each
// generation names the device and the process that holds it, as the SDK's
// log does.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <vessaro/CGVidEx.h>

#include "CardChannels.h"
#include "CardSdk.h"
#include "MessageRecorder.h"
#include "VividSupport.h"

namespace vessaro {
namespace {

constexpr const char* kHolderName = "vivid-holder";

/// In the child: streams from `path` until the parent closes `stop`; tells
/// the parent through `ready` once it streams. Raw V4L2, none of our code.
[[noreturn]] void HoldDevice(const std::string& path, int ready, int stop) {
  // The name set here is what the busy message reports in parentheses after the process number, so
  // Holders() can expect kHolderName.
  prctl(PR_SET_NAME, kHolderName);
  // The descriptor stays open until _exit, which keeps the device held while the parent runs its
  // checks.
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = 320;
  format.fmt.pix.height = 240;
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  v4l2_requestbuffers request{};
  request.count = 2;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  // The chain short-circuits, so a failed open or ioctl skips the later steps and is reported to
  // the parent as '0' instead of ending the child.
  bool ok = fd >= 0 && ioctl(fd, VIDIOC_S_FMT, &format) == 0 &&
            ioctl(fd, VIDIOC_REQBUFS, &request) == 0 && request.count >= 1;
  // Every buffer the driver granted is queued before STREAMON; the loop stops at the first failing
  // QBUF.
  for (uint32_t i = 0; ok && i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    ok = ioctl(fd, VIDIOC_QBUF, &buffer) == 0;
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ok = ok && ioctl(fd, VIDIOC_STREAMON, &type) == 0;
  const char answer = ok ? '1' : '0';
  // If the parent cannot be told, the child leaves at once with status 2; _exit skips atexit
  // handlers and stdio flushing inherited from the test process.
  if (write(ready, &answer, 1) != 1) _exit(2);
  char byte;
  // read returns 0 only once every write end of the stop pipe is closed, which is why the child
  // closes stop[1] in SetUp before calling HoldDevice.
  while (read(stop, &byte, 1) > 0) {
  }
  _exit(ok ? 0 : 1);
}

class BusyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VIVID_OR_SKIP(1);
    // The variable has to be set before the first SDK call.
    ASSERT_EQ(setenv("VESSARO_CARD_SDK", "v4l2", 1), 0);  // before the first SDK call
    vivid::ResetAll();
    path_ = vivid::Devices()[0];
    int ready[2], stop[2];
    // Both pipes are close-on-exec; each side closes the ends it does not use, so EOF and the
    // answer travel in one direction only.
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
    holder_ = fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      close(ready[0]);
      close(stop[1]);
      // HoldDevice never returns, so the child never reaches the parent's code below.
      HoldDevice(path_, ready[1], stop[0]);
    }
    close(ready[1]);
    close(stop[0]);
    // stop_ is stored before the asserts below, so TearDown still closes it and reaps the child
    // when the holder fails to answer.
    stop_ = stop[1];
    pollfd wait{ready[0], POLLIN, 0};
    char answer = 0;
    // Waits at most 30000 ms (30 s) for the single answer byte.
    const bool answered = poll(&wait, 1, 30000) == 1 && read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    ASSERT_TRUE(answered) << "the holder did not answer";
    ASSERT_EQ(answer, '1') << "the holder could not stream from " << path_;
  }
  void TearDown() override {
    // Closing the last write end ends the child's read loop.
    if (stop_ >= 0) close(stop_);  // the holder ends
    if (holder_ > 0) {
      int status = 0;
      // Reaping waits until the holder has exited and let the device go; its exit status is not
      // checked.
      waitpid(holder_, &status, 0);
    }
  }

  /// What the message says of the holder.
  std::string Holders() const {
    // With a holder of pid 4321 this reads "<path> is open in process 4321 (vivid-holder); stop
    // that program, or choose another card."
    return path_ + " is open in process " + std::to_string(holder_) + " (" + kHolderName +
           "); stop that program, or choose another card.";
  }

  std::string path_;
  // -1 means no child and no pipe, so TearDown skips them when SetUp stopped early.
  pid_t holder_ = -1;
  int stop_ = -1;
};

TEST_F(BusyTest, TheSdkNamesTheProcessThatHoldsTheDevice) {
  const sdk::CardSdkCalls& calls = sdk::Calls();
  ASSERT_STREQ(sdk::SelectedCardSdk(), "v4l2");
  HCG handle = 0;
  // Opening succeeds while the holder streams; the busy error comes only from starting.
  ASSERT_EQ(calls.BeginCGCard(1, &handle), CG_OK) << "opening is allowed beside a stream";
  ASSERT_EQ(calls.CGSetOutputWindow(handle, 0, 0, 320, 240), CG_OK);
  ASSERT_EQ(calls.CGOpenSnapEx(handle, [](tagSANP_INFO*) { return 1; }, nullptr), CG_OK);
  // stderr is captured from here on, so the log holds only what the start writes.
  vivid::StderrCapture errors;
  EXPECT_EQ(calls.CGStartSnapEx(handle, 0, 1, 2), CG_ERR_DEVICE_BUSY);
  const std::string log = errors.Text();
  // The buffer is seeded with "x", so a call that does not write the buffer fails the comparison
  // below.
  char text[512] = "x";
  EXPECT_EQ(calls.CGGetCardHolders(1, text, sizeof text), CG_OK);
  // The char array is compared as a string, up to its NUL.
  EXPECT_EQ(text, Holders()) << "the card's own descriptor is not named";
  // The log line adds the "cgv4l2: card 1 (path): " prefix before the same holder text.
  EXPECT_NE(log.find("cgv4l2: card 1 (" + path_ + "): " + Holders()), std::string::npos) << log;
  EXPECT_EQ(calls.EndCGCard(handle), CG_OK);
}

TEST_F(BusyTest, EachGenerationsMessageNamesTheDeviceAndTheProcess) {
  struct Case {
    ChannelPolicy policy;
    std::string text;
  };
  const std::string busy = SdkErrorText(CG_ERR_DEVICE_BUSY) + " " + Holders();
  // The first policy expects the bare SDK text; the second wraps it in a sentence that names
  // channel, card and device, then adds a line about the pictures.
  const Case cases[] = {
      {{true, CardFailureBoxes::kSdkTextEveryFailure}, busy},
      {{false, CardFailureBoxes::kNamedOncePerCard},
       "Channel 1 (card 1, " + path_ + ") did not start: " + busy +
           "\nIts pictures show no new frames."},
  };
  for (const Case& c : cases) {
    // A fresh recorder per case keeps the first case's boxes out of the second's count.
    testing::MessageRecorder messages;
    CardChannels channels(c.policy);
    ChannelProgram program;
    program.width = 320;
    program.height = 240;
    program.videoFormat = VIDEO_FORMAT_RGB888;
    channels.SetDispDesc(&program, 1);
    channels.InitCard();
    EXPECT_EQ(channels.Capture(), CardStopped) << "nothing snaps";
    const std::vector<testing::Message> boxes = messages.withCaption("Error");
    // Exactly one Error box per case, whatever the policy.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
  }
}

}  // namespace
}  // namespace vessaro
