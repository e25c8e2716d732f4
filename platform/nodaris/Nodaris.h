// SPDX-License-Identifier: LGPL-2.1-or-later
// CNodaris: the XML settings library. Opens one XML file and answers queries
// by absolute element paths such as "/Config/Capture/Rotate" (XPath 1.0).
//
// Readers never fail on missing data: a missing element or attribute, an
// index past the last element, or a text that is not a whole decimal number
// in int range (an optional sign and digits, blanks around allowed) gives 0,
// and a missing text an empty string. A path that is not valid XPath, or that
// selects no nodes, answers the same way; nothing throws.
//
// Thread: one object is used from one thread at a time; the queries do not
// change the object.
#pragma once

#include <memory>
#include <string>

namespace vessaro {

class CNodaris {
 public:
  /// A closed reader; every query answers 0 or empty until OpenFile succeeds.
  CNodaris();
  ~CNodaris();
  CNodaris(const CNodaris&) = delete;
  CNodaris& operator=(const CNodaris&) = delete;

  /// Reads and parses the file (bytes of the path as given; a null or empty
  /// path fails). False when it cannot be read, is not a regular file, or is
  /// not well-formed XML (a truncated file included); lastError() then names
  /// the path and the reason (for a parse error pugixml's description and the
  /// byte offset), and the reader is closed. Opening again replaces what an
  /// earlier OpenFile read.
  bool OpenFile(const char* path);

  /// Reads the open file again when it changed on disk since it was read (its
  /// modification or status-change time, its size, or the file was replaced
  /// by another, as editors that save a copy do), so that a reload sees
  /// the user's edits. When the new contents cannot be read or parsed, the
  /// earlier contents stay, the result is false and lastError() says why; the
  /// next Refresh tries again. True when nothing changed or the new contents
  /// were taken. False when no file is open.
  bool Refresh();

  bool isOpen() const;
  /// The path of the open file as messages print it (the name given to
  /// OpenFile without repeated separators and "." segments: the same file);
  /// empty while the reader is closed.
  const std::string& path() const;
  /// Why the last failed OpenFile or Refresh failed, with the place in the
  /// file for a parse error. Empty when neither has failed yet.
  const std::string& lastError() const;

  /// Number of nodes the path selects (elements for an element path).
  int GetNodeCount(const char* path) const;
  /// Text of the first element at the path, as written (blanks kept; empty
  /// when the element or its text is missing). For an attribute path, its value.
  std::string getXmlString(const char* path) const;
  /// Text of the first element at the path as an integer.
  int getXmlInt(const char* path) const;
  /// Text of the index-th element at the path (from 0, in document order) as
  /// an integer.
  int getXmlInt(const char* path, int index) const;
  /// Attribute `name` of the index-th element at the path (from 0, in
  /// document order) as an integer.
  int GetAttrInt(const char* path, const char* name, int index) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;  ///< the parsed document and file identity; owned
};

}  // namespace vessaro
