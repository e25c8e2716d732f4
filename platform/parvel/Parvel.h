// CParvel: the INI-style settings library. One object handles one settings
// file by section and key names, compared byte for byte (names may be GBK).
//
// The file keeps the standard Windows form: "[section]" lines, "key=value"
// lines, ";" comments, CRLF or LF line ends (a file is written back with the
// line ends it had; new files get LF). Sections, keys and comments the caller
// does not touch survive a write. Writes reach the disk when the object is
// destroyed, through a temporary file beside it that replaces the old one, so
// a crash never leaves a half-written file.
//
// Thread: one object per thread; objects on different files are independent.
#pragma once

#include <memory>
#include <string>

namespace vessaro {

class CParvel {
 public:
  /// `fileName` as given when absolute; a bare or relative name is taken in
  /// the host executable's directory. A missing file reads as empty.
  explicit CParvel(const char* fileName);
  /// Writes the file when anything was written; a file that cannot be written
  /// is reported through the message box with its path and the system's reason.
  ~CParvel();
  CParvel(const CParvel&) = delete;
  CParvel& operator=(const CParvel&) = delete;

  /// When the entry exists and holds a whole decimal number within int range
  /// (blanks around it allowed), stores it in `value` and returns true.
  /// Otherwise `value` is untouched and the result is false.
  bool GetInt(const char* section, const char* key, int& value);

  /// Sets the entry to `value` in decimal, creating section and key as needed.
  /// Returns 1.
  int WriteInt(const char* section, const char* key, int value);

  /// The entry's raw text, or null when there is none. Valid until the next
  /// write.
  const char* GetString(const char* section, const char* key) const;

  /// Writes pending changes now (the destructor does the same). False when
  /// the file cannot be written; that is reported through the message box.
  bool Flush();

  /// The full path of the file.
  const std::string& path() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessaro
