// SPDX-License-Identifier: LGPL-2.1-or-later
// Where each camera's columns go in a stitched picture, worked out from the
// settings alone (no frame is read). The picture calls follow a layout; the
// capture object checks one when the settings are loaded and tells the user
// what does not fit.
//
// Unturned: camera p drops m[p] div 2 columns at its left and m[p + 1] div 2
// at its right, and its first kept column lands at p*W - (m[p] div 2) of a
// picture n*W - m[2] columns wide. Turned: camera p's whole turned picture
// (H columns, W rows) lands at p*H - m[p] of a picture n*H - m[2] wide.
// Whatever would be read from outside a camera picture or written outside the
// stitched picture is clipped away, so a layout never leaves either buffer.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include <vessaro/Vessaro.h>

#include "CardSettingFile.h"
#include "ChannelLimits.h"

namespace vessaro {

/// One camera's part of a stitched picture: `length` columns starting at
/// column `sourceBegin` of the camera picture (the turned one when turning)
/// land from column `destBegin` on, in every row. Length 0: nothing.
struct StitchRun {
  int sourceBegin = 0;
  int destBegin = 0;
  int length = 0;
  /// The camera's whole picture lands unclipped (turned: the sampler can
  /// write straight into the stitched picture).
  bool whole = false;
};

/// A half-open range of columns [begin, end).
struct ColumnSpan {
  int begin = 0;
  int end = 0;
};

struct StitchLayout {
  bool turned = false;
  int cameraCount = 0;   ///< cameras stitched
  int cameraWidth = 0;   ///< W, the camera pictures' columns as captured
  int cameraHeight = 0;  ///< H, their rows as captured
  int width = 0;         ///< columns of the stitched picture (T or R); 0: no picture
  int height = 0;        ///< rows of the stitched picture (H unturned, W turned)
  int rowStep = 0;       ///< bytes per row: `width` raised to a multiple of 4
  std::array<StitchRun, kMaxChannels> runs{};

  bool hasPicture() const { return width > 0; }
};

/// m[2] after InitCard: the loaded 2-3 seam plus the 1-2 seam, kept within
/// the range of int32_t.
int32_t SeamSum(int32_t seam12, int32_t seam23);

/// The layout of `cameraCount` cameras (0 to 4) with the settings as the
/// object holds them (m[2] used as it stands). Unturned when rotateDirection
/// is 0. No picture (width 0) when there is no camera, a side of the camera
/// pictures lies outside 1..maxSide, the stitched width is 0 or less, or the
/// picture would exceed what one OpenCV image holds. Each clipped part and
/// the reason for no picture is appended to `problems` as one line when given.
StitchLayout PlanStitch(const CardParam& param, int cameraCount, int maxSide,
                        std::vector<std::string>* problems = nullptr);

/// What the user is told when settings are loaded: empty when every camera
/// fits, otherwise one text naming `file` (the settings file they came from),
/// the settings and every part left out. `loaded` is the record as read from
/// the file (m[2] the single 2-3 seam); the check uses the seam sum that
/// InitCard makes of it.
std::string StitchSettingsNotice(const CardParam& loaded, int cameraCount, int maxSide,
                                 const std::string& file = kCardSettingFileName);

/// The spans of columns [0, layout.rowStep) that no run of a camera in
/// `present` (bit p for camera p) covers, in ascending order; they must hold
/// zeros. Returns how many were written to `spans`.
int UncoveredSpans(const StitchLayout& layout, unsigned present,
                   std::array<ColumnSpan, kMaxChannels + 1>& spans);

}  // namespace vessaro
