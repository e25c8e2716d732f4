// SPDX-License-Identifier: LGPL-2.1-or-later
// A CardConfig.xml as `vessaro-settings` changes it: read whole, changed in
// place through pugixml, written back in one step. Everything the tool does
// not change stays as the file has it: the declaration, comments, blanks,
// line ends and every element and attribute not named.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace vessaro::tools {

class CardConfigEdit {
 public:
  /// Parses `text`. False with `why` when it is not well-formed XML or has no
  /// <Config> root (`name` names the file in `why`).
  bool parse(std::string text, const std::string& name, std::string& why);

  /// Reads and parses the file; `why` also says when it is missing (with the
  /// `vessaro-settings init` that creates it) or cannot be read.
  bool read(const std::filesystem::path& file, std::string& why);

  /// The <Config> element; valid after a successful parse or read.
  pugi::xml_node config() const { return config_; }

  /// The <Capture> elements, one per channel, in channel order.
  std::vector<pugi::xml_node> captures() const;

  /// Adds a <Capture> after the last one with the values of a new channel
  /// (CardConfigValue::newChannel), indented like the elements around it.
  void addChannel();

  /// Removes the last <Capture> with the blanks and comments just before it.
  void removeChannel();

  /// The whole text: what came before and after the root element as it was,
  /// the root element as it is now.
  std::string text() const;

  /// Replaces `file` with text() in one step. False with `why` (naming the
  /// file, and the folder when it cannot be written) when it cannot.
  bool write(const std::filesystem::path& file, std::string& why) const;

 private:
  std::string original_;  ///< the text parsed
  pugi::xml_document document_;
  pugi::xml_node config_;
};

}  // namespace vessaro::tools
