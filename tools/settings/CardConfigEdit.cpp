// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardConfigEdit.h"

#include <string_view>

#include "CardConfigSchema.h"
#include "FileIo.h"
#include "SettingsFileIo.h"

namespace fs = std::filesystem;

namespace vessaro::tools {
namespace {

// The names of the root element and of a channel element, taken once from the schema paths so
// lookups and new elements use the same strings.
const std::string kRootName = ElementNameOf(kCardConfigRoot);
const std::string kCaptureName = ElementNameOf(kCapturePath);

/// The blanks before `node` on its own line ("\n  " or "\r\n    "), when a
/// text of blanks precedes it; else empty.
std::string LineBefore(const pugi::xml_node& node) {
  // Only a text node directly before `node` counts; a comment or element there gives empty, and so
  // does a text with no line break. For "\r\n    " the newline is at 1 after a '\r', giving "\r\n"
  // plus four blanks.
  const pugi::xml_node before = node.previous_sibling();
  if (before.type() != pugi::node_pcdata) return {};
  const std::string_view blanks = before.value();
  const size_t newline = blanks.rfind('\n');
  if (newline == std::string_view::npos) return {};
  const bool crlf = newline > 0 && blanks[newline - 1] == '\r';
  return std::string(crlf ? "\r\n" : "\n") + std::string(blanks.substr(newline + 1));
}

}  // namespace

bool CardConfigEdit::parse(std::string text, const std::string& name, std::string& why) {
  // The text is kept after parsing: text() copies what lies around the root from it and finds the
  // root by the parser's offset into it.
  original_ = std::move(text);
  // Everything the file holds stays: comments, declaration, blanks and line ends.
  constexpr unsigned kKeepAll =
      (pugi::parse_full | pugi::parse_ws_pcdata) & ~(pugi::parse_eol | pugi::parse_wconv_attribute);
  // parse_full keeps declaration and comments, parse_ws_pcdata keeps the blank-only text nodes
  // that LineBefore reads, and leaving out parse_eol and parse_wconv_attribute keeps "\r\n" and
  // attribute blanks as written.
  const pugi::xml_parse_result parsed = document_.load_buffer(
      original_.data(), original_.size(), kKeepAll, pugi::encoding_utf8);
  if (!parsed) {
    why = name + " is not well-formed XML (" + parsed.description() + "); mend it first";
    return false;
  }
  // Only a top-level element of exactly that name counts; a document with another root fails here.
  config_ = document_.child(kRootName.c_str());
  if (!config_) {
    why = name + " has no <" + kRootName + "> root element; mend it first";
    return false;
  }
  return true;
}

bool CardConfigEdit::read(const fs::path& file, std::string& why) {
  fileio::FileContents contents = fileio::ReadRegularFile(file.string());
  if (!contents.ok()) {
    why = contents.missing() ? "there is no " + file.string() + " (vessaro-settings init " +
                                   file.parent_path().string() + " creates one)"
                             : file.string() + " cannot be read: " + contents.reason();
    return false;
  }
  return parse(std::move(contents.data), file.string(), why);
}

std::vector<pugi::xml_node> CardConfigEdit::captures() const {
  std::vector<pugi::xml_node> nodes;
  for (pugi::xml_node capture : config_.children(kCaptureName.c_str())) {
    nodes.push_back(capture);
  }
  return nodes;
}

void CardConfigEdit::addChannel() {
  const std::vector<pugi::xml_node> existing = captures();
  // With no Capture, the new one goes after the root's last non-blank child; if there is none,
  // `after` ends null.
  pugi::xml_node after = existing.empty() ? config_.last_child() : existing.back();
  while (after.type() == pugi::node_pcdata) after = after.previous_sibling();
  if (!after) {  // only blanks inside: the root is written anew
    while (config_.first_child()) config_.remove_child(config_.first_child());
  }
  // The new element lines up with the last Capture (or the root's last
  // child), its children with the first child element of that Capture.
  std::string line = after ? LineBefore(after) : std::string();
  if (line.empty()) line = "\n  ";
  std::string innerLine;
  if (!existing.empty()) {
    innerLine = LineBefore(existing.back().find_child(
        [](const pugi::xml_node& node) { return node.type() == pugi::node_element; }));
  }
  // Without a child to copy, children go two blanks deeper than the Capture, so "\n  " becomes "\n
  // ".
  if (innerLine.empty()) innerLine = line + "  ";

  const bool emptyRoot = !config_.first_child();
  // The blanks go right after `after` and the Capture after them, so text that followed the old
  // last Capture, such as the line end before </Config>, now follows the new one.
  pugi::xml_node blanks = after ? config_.insert_child_after(pugi::node_pcdata, after)
                                : config_.append_child(pugi::node_pcdata);
  blanks.set_value(line.c_str());
  pugi::xml_node capture = config_.insert_child_after(kCaptureName.c_str(), blanks);
  if (emptyRoot) {  // <Config/>: the closing tag on a line of its own
    // Only the line end is kept, so the closing tag starts its line unindented: "\n  " gives "\n".
    config_.append_child(pugi::node_pcdata).set_value(line.substr(0, line.rfind('\n') + 1).c_str());
  }

  // One child per schema name, in schema order, each on its own line; each value whose path names
  // that child sets it, as an attribute or as its text.
  for (const std::string& name : CardConfigChildren(kCapturePath)) {
    capture.append_child(pugi::node_pcdata).set_value(innerLine.c_str());
    pugi::xml_node element = capture.append_child(name.c_str());
    const std::string path = std::string(kCapturePath) + "/" + name;
    for (const CardConfigValue& value : kCardConfigValues) {
      if (path != value.path) continue;
      const std::string number = std::to_string(value.newChannel);
      if (value.attribute != nullptr) {
        element.append_attribute(value.attribute).set_value(number.c_str());
      } else {
        element.append_child(pugi::node_pcdata).set_value(number.c_str());
      }
    }
  }
  // The last line inside uses the outer indent, so </Capture> lines up with its opening tag.
  capture.append_child(pugi::node_pcdata).set_value(line.c_str());
}

void CardConfigEdit::removeChannel() {
  const std::vector<pugi::xml_node> existing = captures();
  if (existing.empty()) return;
  const pugi::xml_node last = existing.back();
  // The one text node directly before it, its line break and indent, goes too, so no empty line is
  // left.
  const pugi::xml_node before = last.previous_sibling();
  if (before.type() == pugi::node_pcdata) config_.remove_child(before);
  config_.remove_child(last);
}

std::string CardConfigEdit::text() const {
  struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
      text.append(static_cast<const char*>(data), size);
    }
  } writer;
  // The parser keeps no blanks outside the root element, so the text before
  // and after it (signature, declaration, comments, line ends) is copied as
  // the file has it and only the root element is written anew.
  const std::string closing = "</" + kRootName + ">";
  // offset_debug tells where the parser met the root in original_; the last '<' at or before it
  // starts the start tag.
  const size_t rootStart = original_.rfind('<', static_cast<size_t>(config_.offset_debug()));
  size_t rootEnd = original_.rfind(closing);
  // Without a closing tag after the start, the root was self-closed and ends at its "/>".
  rootEnd = rootEnd != std::string::npos && rootEnd > rootStart ? rootEnd + closing.size()
                                                                : original_.find("/>", rootStart) + 2;
  writer.text = original_.substr(0, rootStart);
  // Raw format adds no blanks or line breaks, so the layout comes only from the text nodes kept
  // and added.
  config_.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  writer.text += original_.substr(rootEnd);
  return writer.text;
}

bool CardConfigEdit::write(const fs::path& file, std::string& why) const {
  const parvel::ReplaceOutcome written = parvel::ReplaceFile(file.string(), text());
  if (written.error == 0) return true;
  why = "cannot write " + file.string() + ": " +
        (written.inFolder ? "its folder " + written.folder + " cannot be written (" +
                                fileio::SystemReason(written.error) + ")"
                          : fileio::SystemReason(written.error)) +
        "; it was left as it was";
  return false;
}

}  // namespace vessaro::tools
