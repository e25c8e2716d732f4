// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro2src on a vivid card in the guest (tests/vivid/README.md): the
// element over the V4L2 card SDK, caps and a few buffers with rising offsets.
// Skips where there is no capture device.
#include <sys/stat.h>

#include "GstFixture.h"

namespace vessaro::testing {
namespace {

TEST_F(GstTest, Vessaro2srcCapturesFromAVividCard) {
  struct stat device;
  if (stat("/dev/video0", &device) != 0) GTEST_SKIP() << "no /dev/video0 (runs in the vivid guest)";
  WriteCardConfig(1, Capture(320, 240));
  Harness harness("vessaro2src");
  g_object_set(harness.h->element, "sdk", "v4l2", nullptr);
  gst_harness_play(harness.h);
  guint64 offset = 0;
  for (int i = 0; i < 5; ++i) {
    GstBuffer* buffer = gst_harness_pull(harness.h);  // waits up to a minute
    ASSERT_NE(buffer, nullptr) << "buffer " << i;
    EXPECT_GT(GST_BUFFER_OFFSET(buffer), offset);  // frames may be skipped in the slow guest
    offset = GST_BUFFER_OFFSET(buffer);
    EXPECT_TRUE(GST_BUFFER_PTS_IS_VALID(buffer));
    gst_buffer_unref(buffer);
  }
  GstCaps* caps = gst_pad_get_current_caps(harness.h->sinkpad);
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
  EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_BGR);
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 320);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 240);
  EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), 25);  // PAL
  gst_caps_unref(caps);
}

}  // namespace
}  // namespace vessaro::testing
