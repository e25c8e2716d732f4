// CNodaris: the XML settings library. Opens one XML file and answers queries
// by absolute element paths such as "/Config/Capture/Rotate" (XPath).
//
// Readers never fail on missing data: a missing element or attribute, or a
// text that is not a whole decimal number in int range, gives 0 (or an empty
// string). Thread: one object is used from one thread at a time.
#pragma once

#include <memory>
#include <string>

namespace vessaro {

class CNodaris {
 public:
  CNodaris();
  ~CNodaris();
  CNodaris(const CNodaris&) = delete;
  CNodaris& operator=(const CNodaris&) = delete;

  /// Opens and parses the file. False when it cannot be read or is not
  /// well-formed XML; lastError() then says why, and the reader is closed.
  bool OpenFile(const char* path);

  /// Reads the open file again when it changed on disk since it was read, so
  /// that a reload sees the user's edits. When the new contents cannot be
  /// read or parsed, the earlier contents stay and the result is false
  /// (lastError() says why). True when nothing changed or the new contents
  /// were taken. False when no file is open.
  bool Refresh();

  bool isOpen() const;
  /// The path given to the last successful OpenFile.
  const std::string& path() const;
  /// Why the last OpenFile or Refresh failed, with the place in the file for
  /// a parse error.
  const std::string& lastError() const;

  /// Number of elements at the path.
  int GetNodeCount(const char* path) const;
  /// Text of the first element at the path (empty when none).
  std::string getXmlString(const char* path) const;
  /// Text of the first element at the path as an integer.
  int getXmlInt(const char* path) const;
  /// Text of the index-th element at the path (from 0) as an integer.
  int getXmlInt(const char* path, int index) const;
  /// Attribute `name` of the index-th element at the path as an integer.
  int GetAttrInt(const char* path, const char* name, int index) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessaro
