// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Nodaris.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include <pugixml.hpp>

#include "FileIo.h"

namespace vessaro {

namespace {

/// What tells one version of a file from the next: a replaced file (an editor
/// that writes a copy and renames it) has a new inode; an edit in place moves
/// the modification and status-change times and usually the size.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileStamp Of(const struct stat& info) {
    FileStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
  }

  bool operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

/// Reads the whole regular file at `path` into `bytes` and its stamp into
/// `stamp`; a FIFO or device in its place is refused without waiting. On
/// failure returns false and says why in `error`.
bool ReadWholeFile(const std::string& path, std::string& bytes, FileStamp& stamp,
                   std::string& error) {
  fileio::FileContents file = fileio::ReadRegularFile(path);
  if (!file.ok()) {
    error = "cannot read " + path + ": " + file.reason();
    return false;
  }
  bytes = std::move(file.data);
  stamp = FileStamp::Of(file.info);
  return true;
}

/// Line and column (both from 1) of byte `offset` in `bytes`.
std::string LineAndColumn(const std::string& bytes, ptrdiff_t offset) {
  size_t end = offset < 0 ? 0 : std::min(static_cast<size_t>(offset), bytes.size());
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < end; ++i) {
    if (bytes[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool IsBlankText(const char* text) {
  return std::string_view(text).find_first_not_of(fileio::kXmlBlanks) == std::string_view::npos;
}

/// Finds the first element that holds two attributes of one name.
struct DuplicateAttributeFinder : pugi::xml_tree_walker {
  pugi::xml_node found;

  bool for_each(pugi::xml_node& node) override {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute()) {
        if (std::strcmp(a.name(), b.name()) == 0) {
          found = node;
          return false;
        }
      }
    }
    return true;
  }
};

/// pugixml accepts some documents that are not well-formed XML; a settings
/// file like that is more likely a mistake than meant, so it is refused.
/// Returns what is wrong, with its byte offset in `offset`, or null.
const char* NotWellFormed(const pugi::xml_document& document, ptrdiff_t& offset) {
  pugi::xml_node root;
  for (pugi::xml_node child : document.children()) {
    if (child.type() == pugi::node_element) {
      if (root) {
        offset = child.offset_debug();
        return "More than one root element";
      }
      root = child;
    } else if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) &&
               !IsBlankText(child.value())) {
      offset = child.offset_debug();
      return "Text outside the root element";
    }
  }
  if (!root) {
    offset = 0;
    return "No document element found";
  }
  // Two attributes of one name: which one counts would be a guess.
  DuplicateAttributeFinder finder;
  if (finder.for_each(root)) root.traverse(finder);
  if (finder.found) {
    offset = finder.found.offset_debug();
    return "Attribute given twice in one element";
  }
  return nullptr;
}

/// Parses `bytes` into `document`. On failure says where and why in `error`.
bool ParseDocument(const std::string& path, const std::string& bytes, pugi::xml_document& document,
                   std::string& error) {
  // As a fragment, so that text outside the root element is kept and refused.
  pugi::xml_parse_result result = document.load_buffer(
      bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_auto);
  const char* description = result ? nullptr : result.description();
  ptrdiff_t offset = result.offset;
  if (result) description = NotWellFormed(document, offset);
  if (description == nullptr) return true;
  error = path + " is not well-formed XML (" + LineAndColumn(bytes, offset) + "): " + description +
          " (byte offset " + std::to_string(offset) + ")";
  return false;
}

/// A whole decimal number in int range, XML blanks around allowed; 0 otherwise.
int ParseDecimalInt(const char* text) {
  if (text == nullptr) return 0;
  return fileio::ParseDecimal(text, fileio::kXmlBlanks).value_or(0);
}

/// The text of a selected node: an element's first text child, an
/// attribute's value, a text node's value.
const char* NodeText(const pugi::xpath_node& node) {
  if (node.attribute()) return node.attribute().value();
  return node.node().text().get();
}

}  // namespace

class CNodaris::Impl {
 public:
  std::unique_ptr<pugi::xml_document> document;  ///< null while closed
  std::string path;
  std::string lastError;
  FileStamp stamp;

  void Close() {
    document.reset();
    path.clear();
  }

  /// Every node the XPath selects, in document order; empty for a closed
  /// reader, a null path, an expression that is not valid XPath or that does
  /// not give nodes. pugixml reports those by throwing: nothing leaves here.
  pugi::xpath_node_set Select(const char* xpath) const {
    if (!document || xpath == nullptr) return {};
    try {
      pugi::xpath_query query(xpath);
      if (!query || query.return_type() != pugi::xpath_type_node_set) return {};
      pugi::xpath_node_set nodes = query.evaluate_node_set(*document);
      nodes.sort();
      return nodes;
    } catch (...) {
      return {};
    }
  }

  /// The index-th node the XPath selects, or an empty node.
  pugi::xpath_node Nth(const char* xpath, int index) const {
    if (index < 0) return {};
    pugi::xpath_node_set nodes = Select(xpath);
    if (static_cast<size_t>(index) >= nodes.size()) return {};
    return nodes[static_cast<size_t>(index)];
  }
};

CNodaris::CNodaris() : impl_(std::make_unique<Impl>()) {}

CNodaris::~CNodaris() = default;

bool CNodaris::OpenFile(const char* path) {
  Impl& impl = *impl_;
  impl.Close();
  if (path == nullptr || *path == '\0') {
    impl.lastError = "no settings file path was given";
    return false;
  }
  try {
    // Printed in every message; names the same file as `path`.
    std::string filePath = fileio::CleanPath(path);
    std::string bytes;
    FileStamp stamp;
    if (!ReadWholeFile(filePath, bytes, stamp, impl.lastError)) return false;
    auto document = std::make_unique<pugi::xml_document>();
    if (!ParseDocument(filePath, bytes, *document, impl.lastError)) return false;
    impl.document = std::move(document);
    impl.path = std::move(filePath);
    impl.stamp = stamp;
    return true;
  } catch (const std::exception& e) {  // out of memory
    impl.Close();
    impl.lastError = std::string("cannot read ") + path + ": " + e.what();
    return false;
  }
}

bool CNodaris::Refresh() {
  Impl& impl = *impl_;
  if (!impl.document) {
    impl.lastError = "no settings file is open";
    return false;
  }
  try {
    struct stat info {};
    if (::stat(impl.path.c_str(), &info) != 0) {
      impl.lastError = "cannot read " + impl.path + ": " + fileio::SystemReason(errno);
      return false;
    }
    if (FileStamp::Of(info) == impl.stamp) return true;
    std::string bytes;
    FileStamp stamp;
    if (!ReadWholeFile(impl.path, bytes, stamp, impl.lastError)) return false;
    auto document = std::make_unique<pugi::xml_document>();
    // The stamp is kept as it was on failure, so the next Refresh tries again.
    if (!ParseDocument(impl.path, bytes, *document, impl.lastError)) return false;
    impl.document = std::move(document);
    impl.stamp = stamp;
    return true;
  } catch (const std::exception& e) {  // out of memory: the old document stays
    impl.lastError = "cannot read " + impl.path + ": " + e.what();
    return false;
  }
}

bool CNodaris::isOpen() const { return impl_->document != nullptr; }

const std::string& CNodaris::path() const { return impl_->path; }

const std::string& CNodaris::lastError() const { return impl_->lastError; }

int CNodaris::GetNodeCount(const char* path) const {
  size_t count = impl_->Select(path).size();
  return count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

std::string CNodaris::getXmlString(const char* path) const {
  pugi::xpath_node node = impl_->Nth(path, 0);
  if (!node) return {};
  try {
    return NodeText(node);
  } catch (...) {  // out of memory
    return {};
  }
}

int CNodaris::getXmlInt(const char* path) const { return getXmlInt(path, 0); }

int CNodaris::getXmlInt(const char* path, int index) const {
  pugi::xpath_node node = impl_->Nth(path, index);
  if (!node) return 0;
  return ParseDecimalInt(NodeText(node));
}

int CNodaris::GetAttrInt(const char* path, const char* name, int index) const {
  if (name == nullptr) return 0;
  pugi::xpath_node node = impl_->Nth(path, index);
  if (!node) return 0;
  return ParseDecimalInt(node.node().attribute(name).value());
}

}  // namespace vessaro
