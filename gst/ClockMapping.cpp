// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ClockMapping.h"

#include <time.h>

#include <vessaro/CGSim.h>

namespace vessaro::gst {

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole seconds are scaled to nanoseconds before the sub-second part is added, for example 2 s
  // and 500 ns give 2000000500.
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

GstClockTime RunningTime(GstElement* element, int64_t captureTimeNs, GstClock*& known,
                         bool& monotonic) {
  GstClock* clock = gst_element_get_clock(element);
  if (!clock) return GST_CLOCK_TIME_NONE;
  // The clock kind is looked up again only when the element's clock is another pointer than the
  // remembered one, so a pipeline that changes clocks refreshes `monotonic`.
  if (clock != known) {
    known = clock;  // compared only, never dereferenced later
    GstClockType type = GST_CLOCK_TYPE_REALTIME;
    if (GST_IS_SYSTEM_CLOCK(clock)) g_object_get(clock, "clock-type", &type, nullptr);
    monotonic = GST_IS_SYSTEM_CLOCK(clock) && type == GST_CLOCK_TYPE_MONOTONIC;
  }
  // Pipeline clock now minus CLOCK_MONOTONIC now: for example, with the clock at 1000 and the
  // monotonic clock at 400, a capture at 300 maps to 900, and with a base time of 100 the running
  // time is 800.
  const int64_t offset =
      monotonic ? 0 : static_cast<int64_t>(gst_clock_get_time(clock)) - MonotonicNs();
  gst_object_unref(clock);
  const int64_t base = static_cast<int64_t>(gst_element_get_base_time(element));
  const int64_t running = captureTimeNs + offset - base;
  // A frame captured before the base time gets running time 0, not a negative value.
  return running > 0 ? static_cast<GstClockTime>(running) : 0;
}

void StandardFrameRate(const std::string& sdk, int& numerator, int& denominator) {
  numerator = 25;
  denominator = 1;
  if (sdk != "sim") return;
  // The simulator runs at its own rate (CGSIM_FPS, 25 by default).
  gst_util_double_to_fraction(CGSimGetFrameRate(), &numerator, &denominator);
  // A rate that converts to a non-positive numerator becomes 0/1, the rate the caps use for frames
  // on request.
  if (numerator <= 0) {
    numerator = 0;
    denominator = 1;
  }
}

}  // namespace vessaro::gst
