// SPDX-License-Identifier: LGPL-2.1-or-later
#include "StitchLayout.h"

#include <algorithm>
#include <climits>

#include "CardSettingFile.h"

namespace vessaro {
namespace {

// Names one column as "column N", or a range as "columns A to B", for the lines in `problems`.
std::string Columns(int64_t first, int64_t last) {
  if (first == last) return "column " + std::to_string(first);
  return "columns " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

// Adds in 64 bits so two large seams cannot overflow, then clamps to int32_t; for example
// INT32_MAX plus 1 gives INT32_MAX.
int32_t SeamSum(int32_t seam12, int32_t seam23) {
  const int64_t sum = int64_t{seam12} + seam23;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

StitchLayout PlanStitch(const CardParam& param, int cameraCount, int maxSide,
                        std::vector<std::string>* problems) {
  StitchLayout layout;
  layout.turned = param.rotateDirection != 0;
  // Clamping keeps `runs[p]` and `m[p + 1]` in bounds for every camera handled below.
  const int n = std::clamp(cameraCount, 0, kMaxChannels);
  layout.cameraCount = n;
  // Returns a copy of the layout with no picture; `turned`, `cameraCount` and, once set, the
  // camera sides are kept.
  auto noPicture = [&](const std::string& why) {
    if (problems) problems->push_back(why);
    layout.width = layout.height = layout.rowStep = 0;
    return layout;
  };
  if (n == 0) return noPicture("no camera is in use, so there is nothing to stitch");

  const int64_t w = param.width;
  const int64_t h = param.height;
  if (w < 1 || h < 1 || w > maxSide || h > maxSide) {
    return noPicture("the camera pictures are " + std::to_string(w) + " x " + std::to_string(h) +
                     " pixels, outside 1 to " + std::to_string(maxSide) + " a side");
  }
  layout.cameraWidth = static_cast<int>(w);
  layout.cameraHeight = static_cast<int>(h);

  // Copying to 64 bits keeps `n * columnsPerCamera - m[...]` and `p * columnsPerCamera - m[p]`
  // from overflowing; `m[p + 1]` of the last camera is still in the array.
  int64_t m[kMaxChannels + 1];
  for (int i = 0; i <= kMaxChannels; ++i) m[i] = param.mergeWidth[i];
  // Turned, every camera contributes its turned picture: H columns, W rows.
  const int64_t columnsPerCamera = layout.turned ? h : w;
  const int64_t rows = layout.turned ? w : h;
  // Only m[2] sets the width: four unturned cameras 720 wide with m[2] = 40 give 4 * 720 - 40 =
  // 2840 columns.
  const int64_t width = n * columnsPerCamera - m[2];
  if (width <= 0) {
    return noPicture("the stitched picture would be " + std::to_string(width) + " columns wide (" +
                     std::to_string(n) + " x " + std::to_string(columnsPerCamera) +
                     " less the seams " + std::to_string(m[2]) + ")");
  }
  // Negative seams widen the picture with empty columns; beyond twice the
  // cameras side by side that is a settings mistake, not a picture.
  if (width > 2 * n * columnsPerCamera) {
    return noPicture("the seams (2-3 seam in force " + std::to_string(m[2]) +
                     ") would make the stitched picture " + std::to_string(width) +
                     " columns wide, more than twice the " + std::to_string(n) +
                     " cameras side by side");
  }
  // Rounds up to a multiple of 4: a width of 2841 gives a row step of 2844.
  const int64_t rowStep = (width + 3) / 4 * 4;
  // The whole picture, padding included, must fit in an int count of bytes.
  if (rowStep * rows > INT_MAX) {
    return noPicture("the stitched picture would be " + std::to_string(width) + " x " +
                     std::to_string(rows) + " pixels, more than one picture can hold");
  }
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(rows);
  layout.rowStep = static_cast<int>(rowStep);

  for (int p = 0; p < n; ++p) {
    const std::string camera = "camera " + std::to_string(p + 1);
    // Source columns [first, end) of the camera picture, the first landing at `at`.
    int64_t first = 0;
    int64_t end = columnsPerCamera;
    // When turned, no column is dropped; with p = 0 the picture lands at -m[0], and any part left
    // of column 0 is clipped below.
    int64_t at = p * columnsPerCamera - m[p];
    if (!layout.turned) {
      // Integer division truncates toward zero, so a seam of -3 drops -1 columns, and that column
      // is reported as read from outside. Unturned example: p = 1, W = 720, m[1] = 20, m[2] = 40
      // gives first 10, end 700, at 710.
      first = m[p] / 2;
      end = w - m[p + 1] / 2;
      at = p * w - first;
    }
    // This camera is skipped without adding any line to `problems`.
    if (first >= end) continue;  // seams wider than the picture: it adds nothing

    int64_t keptFirst = std::max<int64_t>(first, 0);
    int64_t keptEnd = std::min(end, columnsPerCamera);
    if (problems && first < 0) {
      problems->push_back(camera + ": " + Columns(first, -1) + " would be read from outside its " +
                          std::to_string(columnsPerCamera) + "-column picture");
    }
    if (problems && end > columnsPerCamera) {
      problems->push_back(camera + ": " + Columns(columnsPerCamera, end - 1) +
                          " would be read from outside its " + std::to_string(columnsPerCamera) +
                          "-column picture");
    }
    if (keptFirst >= keptEnd) continue;

    // Destination columns keep the same offset from `at` that the kept source columns have from
    // `first`.
    const int64_t destFirst = at + (keptFirst - first);
    const int64_t destEnd = at + (keptEnd - first);
    if (destFirst < 0) {
      // The cut is limited to what is kept, so `keptFirst` never passes `keptEnd`.
      const int64_t cut = std::min(-destFirst, keptEnd - keptFirst);
      if (problems) {
        problems->push_back(camera + ": its " + Columns(keptFirst, keptFirst + cut - 1) +
                            " would land at " + Columns(destFirst, destFirst + cut - 1) +
                            ", left of the stitched picture");
      }
      keptFirst += cut;
    }
    if (destEnd > width) {
      const int64_t cut = std::min(destEnd - width, keptEnd - keptFirst);
      // After a full left cut, `cut` is 0, and nothing more is reported.
      if (problems && cut > 0) {
        problems->push_back(camera + ": its " + Columns(keptEnd - cut, keptEnd - 1) +
                            " would land at " + Columns(destEnd - cut, destEnd - 1) +
                            ", beyond the stitched picture's " + std::to_string(width) +
                            " columns");
      }
      keptEnd -= cut;
    }
    if (keptFirst >= keptEnd) continue;

    StitchRun& run = layout.runs[p];
    run.sourceBegin = static_cast<int>(keptFirst);
    // Recomputed because the left clip may have moved `keptFirst`.
    run.destBegin = static_cast<int>(at + (keptFirst - first));
    run.length = static_cast<int>(keptEnd - keptFirst);
    // True only when no column was dropped or clipped, for example when unturned with m[p] and m[p
    // + 1] below 2.
    run.whole = run.length == columnsPerCamera;
  }
  return layout;
}

std::string StitchSettingsNotice(const CardParam& loaded, int cameraCount, int maxSide,
                                 const std::string& file) {
  // Works on a copy, so the caller's record keeps the loaded seam; the text shows the loaded
  // seams, not their sum.
  CardParam param = loaded;
  param.mergeWidth[2] = SeamSum(loaded.mergeWidth[1], loaded.mergeWidth[2]);
  std::vector<std::string> problems;
  const StitchLayout layout = PlanStitch(param, cameraCount, maxSide, &problems);
  if (problems.empty()) return {};

  std::string text =
      file + ": the stitching settings do not fit (" + std::to_string(layout.cameraCount) +
      " camera(s) of " + std::to_string(loaded.width) + " x " + std::to_string(loaded.height) +
      ", seams 1-2 " + std::to_string(loaded.mergeWidth[1]) + ", 2-3 " +
      std::to_string(loaded.mergeWidth[2]) + ", 3-4 " + std::to_string(loaded.mergeWidth[3]) +
      ", " + (layout.turned ? "turned" : "not turned") + "):";
  for (const std::string& line : problems) text += "\n- " + line + ".";
  // A layout that still has a picture only loses the clipped columns; otherwise the picture call
  // returns none.
  text += layout.hasPicture() ? "\nThose columns are left out; the rest is stitched as set."
                              : "\nMergeImage gives no picture with these settings.";
  return text;
}

int UncoveredSpans(const StitchLayout& layout, unsigned present,
                   std::array<ColumnSpan, kMaxChannels + 1>& spans) {
  // Collects the runs of cameras whose bit is set, sorts them by start, then sweeps a cursor to
  // find the gaps. Example: runs [0,710) and [700,1400) with a row step of 1404 leave one span,
  // [1400,1404). There is at most one gap before each run plus one tail, hence the kMaxChannels +
  // 1 spans.
  std::array<ColumnSpan, kMaxChannels> covered{};
  int coveredCount = 0;
  for (int p = 0; p < layout.cameraCount; ++p) {
    const StitchRun& run = layout.runs[p];
    if (run.length > 0 && (present & (1u << p)) != 0)
      covered[coveredCount++] = {run.destBegin, run.destBegin + run.length};
  }
  for (int i = 1; i < coveredCount; ++i) {  // at most four: insertion sort
    for (int j = i; j > 0 && covered[j].begin < covered[j - 1].begin; --j)
      std::swap(covered[j], covered[j - 1]);
  }
  int count = 0;
  int cursor = 0;
  for (int i = 0; i < coveredCount; ++i) {
    if (covered[i].begin > cursor) spans[count++] = {cursor, covered[i].begin};
    // Taking the max merges overlapping runs, so the cursor never moves back.
    cursor = std::max(cursor, covered[i].end);
  }
  // The tail reaches `rowStep`, so the padding bytes of each row are zeroed too.
  if (cursor < layout.rowStep) spans[count++] = {cursor, layout.rowStep};
  return count;
}

}  // namespace vessaro
