// SPDX-License-Identifier: LGPL-2.1-or-later
// The parts of an INI file's text that the INI parser does not keep: its line
// ends, its UTF-8 signature and the comments after its last entry.
#pragma once

#include <string>
#include <string_view>

namespace vessaro::parvel {

inline constexpr std::string_view kUtf8Signature = "\xEF\xBB\xBF";

/// How a file's text is laid out, so that a rewrite can keep it.
struct TextLayout {
  bool crlf = false;           ///< lines end in CR LF (decided by the first line end)
  bool utf8Signature = false;  ///< the text starts with EF BB BF
  /// Comment lines after the last line that is neither blank nor a comment,
  /// joined by '\n' (blank lines between them kept, none around them); in a
  /// file without such a line, the comment lines after the leading block of
  /// comment lines. Empty when there are none.
  std::string trailingComments;
};

/// Examines the raw bytes of a file. Thread: any.
TextLayout ExamineText(std::string_view text);

/// `text` with every "\n" turned into "\r\n" when `crlf` is set.
std::string WithLineEnds(std::string_view text, bool crlf);

}  // namespace vessaro::parvel
