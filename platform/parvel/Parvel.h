// SPDX-License-Identifier: LGPL-2.1-or-later
// CParvel: the INI-style settings library. One object handles one settings
// file by section and key names, compared byte for byte (names may be GBK,
// whose trail bytes can be ASCII letters, so no case folding).
//
// The file keeps the standard Windows form: "[section]" lines, "key=value"
// lines (blanks around '=' and the value are allowed when reading; we write
// none), ";" or "#" comment lines, CRLF or LF line ends (a file is written
// back with the line ends it had, and with its UTF-8 signature if it had one;
// new files get LF and no signature). Bytes pass untouched: no code page is
// assumed or converted.
//
// What survives a write: every section, key and comment the caller does not
// touch, in their order; comments after the last entry stay at the end.
// Not kept: blank lines (sections are set apart by blank lines of our own),
// indentation of comment lines, and lines that are neither a section, an
// entry nor a comment. A section named twice is merged into its first
// occurrence. A key present twice in a section reads as its first value, as
// on Windows; writing it leaves one entry in the first one's place.
//
// Writes reach the disk when the object is destroyed (or at Flush), through a
// temporary file beside the file that replaces it once complete and synced, so
// a crash never leaves a half-written file. The replacement keeps the file's
// permission bits (and owner, where allowed); a symbolic link is followed and
// its target replaced. Nothing is written when no value changed.
//
// Only regular files are read: the file is opened without blocking, so a FIFO
// (named pipe), socket or device in its place never makes a caller wait.
//
// Failures of a write are reported through the message box (caption
// "Settings warning") with the path and the reason, once, where they happen;
// read failures are the caller's to tell (readProblem()), since only the
// caller knows whether it needed the contents and how often the user should
// hear about it. Nothing is thrown apart from std::bad_alloc out of the
// constructor.
//  - A file that cannot be written: reported at the write; the file is left
//    as it was and the changes are dropped.
//  - A file that exists but cannot be read (a folder, a FIFO, a socket, a
//    device, no permission, NUL bytes in it, so not a text file): it reads as
//    empty, readProblem() says why, and it is never overwritten: a write to it
//    is reported as failed and dropped.
//  - A bare name while there is no settings folder (the host executable's
//    folder cannot be told, or VESSARO_SETTINGS_DIR names no folder): no file at all, treated like
//    a file that cannot be read; it is never looked for in another folder.
//  - A missing file, or a missing directory on its path, reads as empty;
//    a write creates the file (not the directory).
//
// Thread: one object per thread; objects on different files are independent.
// Two objects on the same file at once: the last one to write wins.
#pragma once

#include <memory>
#include <string>

namespace vessaro {

class CParvel {
 public:
  /// `fileName` as given when absolute; a bare or relative name is taken in
  /// the settings folder (<vessaro/SettingsFolder.h>: the host executable's
  /// unless another was chosen; never the current directory). A null
  /// name counts as empty. A missing file reads as empty. Shows no message.
  explicit CParvel(const char* fileName);
  /// Writes the file when anything changed; a file that cannot be written is
  /// reported through the message box with its path and the system's reason.
  ~CParvel();
  CParvel(const CParvel&) = delete;
  CParvel& operator=(const CParvel&) = delete;

  /// When the entry exists and holds a whole decimal number within int range
  /// (an optional sign, digits, blanks around it allowed), stores it in
  /// `value` and returns true. Otherwise (missing entry, empty text, letters,
  /// hex, a fraction, a number beyond int) `value` is untouched and the
  /// result is false. A null name finds nothing.
  bool GetInt(const char* section, const char* key, int& value);

  /// Sets the entry to `value` in decimal ("key=-12"), creating section and
  /// key as needed (new ones go after the existing ones). Returns 1; 0 when a
  /// name cannot be stored in the file's form and nothing was set: a null
  /// name, an empty key, a line end in either name, a key with '=' or one
  /// that begins with ';', '#' or '[', a section with ']', or blanks at the
  /// start or end of either name (they would not read back).
  int WriteInt(const char* section, const char* key, int value);

  /// The entry's raw text (blanks around it removed), or null when there is
  /// none. Valid until the next write.
  const char* GetString(const char* section, const char* key) const;

  /// Writes pending changes now (the destructor does the same). True when
  /// nothing was pending or the file was written; false when it could not be
  /// (reported once through the message box; asking again without a new
  /// write answers false again without a second report).
  bool Flush();

  /// The full path of the file; empty when there is no settings folder for a
  /// bare name.
  const std::string& path() const;

  /// Empty when the file was read or is missing. Otherwise why it could not
  /// be read, as a sentence naming the file without a final full stop
  /// ("Cannot read the settings file /opt/cam/CardSetting.ini: it is a FIFO
  /// (named pipe), not a regular file").
  const std::string& readProblem() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessaro
