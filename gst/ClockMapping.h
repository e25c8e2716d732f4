// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's clock (CLOCK_MONOTONIC capture times) on the pipeline's
// clock, and the frame rate of the cards for the caps.
#pragma once

#include <stdint.h>

#include <string>

#include <gst/gst.h>

namespace vessaro::gst {

/// CLOCK_MONOTONIC now, in nanoseconds (VessaroFrameInfo::captureTimeNs's
/// clock).
int64_t MonotonicNs();

/// The running time of `element` at which a frame captured at
/// `captureTimeNs` (CLOCK_MONOTONIC) was captured; GST_CLOCK_TIME_NONE
/// without a clock. GStreamer's system clock runs on CLOCK_MONOTONIC unless
/// the application chose another, whose offset from CLOCK_MONOTONIC is
/// measured at each call. Which kind the clock is, is asked once per clock:
/// `known` and `monotonic` remember it between calls (`known` is compared,
/// never used). Thread: the element's streaming thread.
GstClockTime RunningTime(GstElement* element, int64_t captureTimeNs, GstClock*& known,
                         bool& monotonic);

/// The frame rate of the card standard (fraction), for the caps: the
/// simulator's free-running rate when `sdk` is "sim", PAL's 25/1 otherwise
/// (the cards are programmed to standard 0, PAL). 0/1 for frames on request.
void StandardFrameRate(const std::string& sdk, int& numerator, int& denominator);

}  // namespace vessaro::gst
