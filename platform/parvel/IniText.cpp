// SPDX-License-Identifier: LGPL-2.1-or-later
#include "IniText.h"

#include <vector>

namespace vessaro::parvel {
namespace {

enum class LineKind { kBlank, kComment, kContent };

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The INI parser takes ';' and '#' as comment starts, after blanks.
LineKind kindOf(std::string_view line) {
  std::string_view::size_type first = 0;
  while (first < line.size() && isBlank(line[first])) ++first;
  if (first == line.size()) return LineKind::kBlank;
  if (line[first] == ';' || line[first] == '#') return LineKind::kComment;
  return LineKind::kContent;
}

// Lines split at CR LF, LF or a lone CR, as the INI parser splits them.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::string_view::size_type start = 0;
  while (start < text.size()) {
    std::string_view::size_type end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

}  // namespace

TextLayout ExamineText(std::string_view text) {
  TextLayout layout;
  if (text.substr(0, kUtf8Signature.size()) == kUtf8Signature) {
    layout.utf8Signature = true;
    text.remove_prefix(kUtf8Signature.size());
  }
  std::string_view::size_type lineEnd = text.find_first_of("\r\n");
  layout.crlf = lineEnd != std::string_view::npos && text[lineEnd] == '\r' &&
                lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n';

  // The parser keeps a comment only with the section or entry that follows
  // it (or, for the comment lines that open the file, as the file's own
  // comment): comments after the last entry would be lost on a rewrite.
  std::vector<std::string_view> lines = splitLines(text);
  size_t start = 0;
  size_t lastContent = lines.size();
  for (size_t i = lines.size(); i-- > 0;) {
    if (kindOf(lines[i]) == LineKind::kContent) {
      lastContent = i;
      break;
    }
  }
  if (lastContent != lines.size()) {
    start = lastContent + 1;
  } else {
    // The file's own comment: lines with ';' or '#' in the first column.
    while (start < lines.size() && !lines[start].empty() &&
           (lines[start][0] == ';' || lines[start][0] == '#')) {
      ++start;
    }
  }
  size_t end = lines.size();
  while (start < end && kindOf(lines[start]) == LineKind::kBlank) ++start;
  while (end > start && kindOf(lines[end - 1]) == LineKind::kBlank) --end;
  for (size_t i = start; i < end; ++i) {
    if (i > start) layout.trailingComments += '\n';
    // Blank lines keep no blanks of their own.
    if (kindOf(lines[i]) != LineKind::kBlank) layout.trailingComments += lines[i];
  }
  return layout;
}

std::string WithLineEnds(std::string_view text, bool crlf) {
  if (!crlf) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace vessaro::parvel
