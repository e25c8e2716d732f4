// SPDX-License-Identifier: LGPL-2.1-or-later
#include "CardConfigCheck.h"

#include <algorithm>

#include <pugixml.hpp>

#include "CardConfigSchema.h"
#include "NearestName.h"

namespace vessaro {
namespace {

/// Line (from 1) of each byte offset of a text.
class Lines {
 public:
  explicit Lines(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }
  int lineOf(ptrdiff_t offset) const {
    const auto after = std::upper_bound(starts_.begin(), starts_.end(),
                                        static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)));
    return static_cast<int>(after - starts_.begin()) + 1;
  }

 private:
  std::vector<size_t> starts_;  ///< offsets where lines 2, 3, ... start
};

// Returns an empty suffix when NearestName finds no close name. `open` and `close` wrap the
// suggestion, for example "<" and ">" for elements and nothing for attributes.
std::string DidYouMean(const std::string& name, const std::vector<std::string>& known,
                       const char* open, const char* close) {
  const std::string nearest = NearestName(name, known);
  return nearest.empty() ? std::string() : "; did you mean " + (open + nearest + close) + "?";
}

class Checker {
 public:
  Checker(std::string_view text, std::vector<std::string>& findings)
      : lines_(text), findings_(findings) {}

  /// Names what `node`, the element at `path` in the schema, holds that the
  /// library does not read, and goes on into the elements it does read.
  void checkElement(const pugi::xml_node& node, const std::string& path) {
    // Attribute findings take the line of their element, because pugixml gives attributes no
    // offset of their own.
    const std::string where = "line " + std::to_string(lines_.lineOf(node.offset_debug())) + ": ";
    const std::vector<std::string> attributes = CardConfigAttributes(path);
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      const std::string name = attribute.name();
      if (std::find(attributes.begin(), attributes.end(), name) != attributes.end()) continue;
      findings_.push_back(where + "attribute " + name + " of <" + node.name() +
                          "> is not one the library reads, so it is not used" +
                          DidYouMean(name, attributes, "", ""));
    }
    const std::vector<std::string> children = CardConfigChildren(path);
    for (const pugi::xml_node& child : node.children()) {
      // Text, comments and other non-element nodes are neither reported nor descended into.
      if (child.type() != pugi::node_element) continue;
      const std::string name = child.name();
      if (std::find(children.begin(), children.end(), name) == children.end()) {
        findings_.push_back("line " + std::to_string(lines_.lineOf(child.offset_debug())) +
                            ": element <" + name + "> in <" + node.name() +
                            "> is not one the library reads, so it is not used" +
                            DidYouMean(name, children, "<", ">"));
        // An unknown element is reported only once: its contents are not checked, so they add no
        // further findings.
        continue;
      }
      // Child paths join names with "/" so that CardConfigAttributes and CardConfigChildren can
      // look them up in the schema.
      checkElement(child, path + "/" + name);
    }
  }

  /// Each Capture should hold each of its settings once: the loader counts
  /// them through the whole file, so a gap or a repeat moves later channels'
  /// values. A gap in the last Captures moves nothing: they read 0, as the
  /// file leaves them out.
  void checkCaptures(const pugi::xml_node& config) {
    const std::string captureName = ElementNameOf(kCapturePath);  // outlives the iteration
    std::vector<pugi::xml_node> captures;
    for (const pugi::xml_node& node : config.children(captureName.c_str())) captures.push_back(node);
    for (const std::string& name : CardConfigChildren(kCapturePath)) {
      std::vector<ptrdiff_t> counts;
      for (const pugi::xml_node& node : captures) {
        // Number of this setting's elements directly inside each Capture, kept in Capture order.
        counts.push_back(
            std::distance(node.children(name.c_str()).begin(), node.children(name.c_str()).end()));
      }
      for (size_t i = 0; i < captures.size(); ++i) {
        // A missing setting shifts values only if some later Capture still has one. With counts
        // {1,0,1}, channel 2 is reported. With {1,1,0}, nothing is reported, because the last
        // channel simply reads 0.
        const bool laterHaveOne =
            std::any_of(counts.begin() + static_cast<ptrdiff_t>(i) + 1, counts.end(),
                        [](ptrdiff_t count) { return count > 0; });
        if (counts[i] == 1 || (counts[i] == 0 && !laterHaveOne)) continue;
        const std::string channel = std::to_string(i + 1);
        findings_.push_back(
            "line " + std::to_string(lines_.lineOf(captures[i].offset_debug())) +
            ": the <Capture> of channel " + channel +
            (counts[i] == 0 ? " has no <" : " has more than one <") + name +
            ">. Channels take the " + name + " elements in their order in the whole file, so " +
            (counts[i] == 0 ? "channel " + channel + " and the ones after it take the " + name +
                                  " meant for the next channel"
                            : "the channels after it take the extra one") +
            "; give every <Capture> exactly one");
      }
    }
  }

 private:
  Lines lines_;
  std::vector<std::string>& findings_;
};

}  // namespace

std::vector<std::string> CheckCardConfigText(std::string_view text) {
  std::vector<std::string> findings;
  pugi::xml_document document;
  // XML that is not well-formed gives no findings; the reader reports the parse error itself.
  if (!document.load_buffer(text.data(), text.size())) return findings;
  Checker checker(text, findings);
  const pugi::xml_node root = document.document_element();
  const std::vector<std::string> roots = CardConfigChildren("");
  // With the wrong root, every path below it would be unknown. One finding replaces all of those,
  // and checking stops there.
  if (root.name() != roots.front()) {
    findings.push_back("line " + std::to_string(Lines(text).lineOf(root.offset_debug())) +
                       ": the root element is <" + root.name() + ">, not <" + roots.front() +
                       ">, so nothing in the file is used" + DidYouMean(root.name(), roots, "<", ">"));
    return findings;
  }
  // Unknown names are checked first, then the Capture counts, so findings of the two kinds are not
  // interleaved by line.
  checker.checkElement(root, kCardConfigRoot);
  checker.checkCaptures(root);
  return findings;
}

std::string DescribeCardConfigCheck(const std::string& path,
                                    const std::vector<std::string>& findings, size_t maxShown) {
  if (findings.empty()) return {};
  std::string text = path + " holds elements or attributes the library does not use as written:";
  // The list is capped at maxShown and the rest are counted. For example, 10 findings with
  // maxShown 8 list 8 and end with "... and 2 more".
  const size_t shown = std::min(maxShown, findings.size());
  for (size_t i = 0; i < shown; ++i) text += "\n" + findings[i] + ".";
  if (shown < findings.size()) {
    text += "\n... and " + std::to_string(findings.size() - shown) +
            " more (vessaro-settings show lists them all).";
  }
  return text;
}

}  // namespace vessaro
