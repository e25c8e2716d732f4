// SPDX-License-Identifier: LGPL-2.1-or-later
// What vessaro-settings does: show the settings files of a folder in readable
// UTF-8 with a warning for every value the libraries would not take as it
// stands, and create the files where none exist.
//
// The files are read through the libraries' own loaders (the generation-1
// CardSetting.ini loader, the generation-2 LoadCardConfig, into a value of
// the tool's own) so the listing shows what a capture object would use; what
// those loaders report is shown as warnings, beside the tool's own checks of
// the ranges the capture objects accept. Thread: the tool's main thread (the
// message handler that catches the generation-1 loader's reports is the
// process's).
#pragma once

#include <filesystem>
#include <ostream>

namespace vessaro::tools {

/// Exit codes of vessaro-settings.
inline constexpr int kExitFine = 0;
inline constexpr int kExitWarnings = 1;  ///< `show` printed at least one warning
inline constexpr int kExitError = 2;     ///< bad usage, or a folder or file that cannot be used

/// How many warnings a listing printed, and whether it hit an I/O error.
struct ShowResult {
  int warnings = 0;
  bool error = false;
};

/// Lists `file` (a CardSetting.ini): every section and key in Unicode with the
/// CardParam field it fills and the value the library would use, entries the
/// file lacks marked as such. Warns about entries that hold no whole number,
/// a camera count outside 1 to 4, a video format outside 0 to 6, a picture
/// size outside 1 to 4096, brightness or contrast outside 0 to 255, and seams
/// that put cameras' columns outside the stitched picture (the library's own
/// stitching check).
ShowResult ShowCardSetting(const std::filesystem::path& file, std::ostream& out);

/// Lists `file` (a CardConfig.xml) as generation 2 loads it: card type,
/// video format, source, index, assembly type and each channel's size,
/// adjustments, crop margins and turn by name. Warns about everything the
/// loader corrects or ignores (more than four Capture elements, a Rotate
/// outside 0 to 3, negative crops, a card type neither "qp" nor "cg",
/// non-numbers), a file that is not well-formed XML, no Capture element, a
/// video format outside 0 to 6, a picture size outside 1 to 4096 and
/// adjustments outside 0 to 255.
ShowResult ShowCardConfig(const std::filesystem::path& file, std::ostream& out);

/// `vessaro-settings show DIR`: both files found in `directory`, a note for
/// each one missing. kExitError (message on `err`) when the folder cannot be
/// read, neither file is there or a file cannot be read; else kExitWarnings
/// when a warning was printed; else kExitFine.
int ShowSettings(const std::filesystem::path& directory, std::ostream& out, std::ostream& err);

/// What `init` writes into new files.
struct InitOptions {
  /// cameraCount of a new CardSetting.ini; the library's default (2) unless asked.
  int cameraCount = 2;
  /// Capture elements of a new CardConfig.xml; the sample's two unless asked.
  int channelCount = 2;
};

/// `vessaro-settings init DIR`: creates the folder when missing, then writes
/// the default CardSetting.ini (the CardParam defaults, with
/// `options.cameraCount`) and the commented sample CardConfig.xml (its last
/// channel left out, or new channels added as `add-channel` adds them, to
/// hold `options.channelCount`), each only where no file of that name
/// exists: an existing file is never touched.
/// Says on `out` what it did with each. kExitError (message on `err`) when
/// the folder or a file cannot be written, else kExitFine.
int InitSettings(const std::filesystem::path& directory, const InitOptions& options,
                 std::ostream& out, std::ostream& err);

}  // namespace vessaro::tools
