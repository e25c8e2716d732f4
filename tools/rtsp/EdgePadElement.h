// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaroedgepad: a GStreamer element of this program alone that grows GRAY8
// and BGR pictures to whole blocks (EdgePad.h) before the encoder: 8 x 8
// (its property block=8, the default) for JPEG, 2 x 2 for H.264; pictures
// already whole pass through untouched.
#pragma once

namespace vessaro::rtsp {

/// The element's name in launch texts.
inline constexpr const char* kEdgePadElement = "vessaroedgepad";

/// Registers the element in this process; after gst_init, once. Thread: the
/// main thread.
bool RegisterEdgePadElement();

}  // namespace vessaro::rtsp
