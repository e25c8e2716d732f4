// SPDX-License-Identifier: LGPL-2.1-or-later
// Files as the settings libraries read them: a descriptor that closes itself,
// a regular file opened and read whole without ever waiting (a FIFO, a socket
// or a device in the file's place is refused and named, never opened for a
// read that could block), the system's error text, and the strict reading of
// a whole decimal number.
//
// Thread: every function may be called from any thread; nothing here keeps
// state between calls.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace vessaro::fileio {

/// Owns one open file descriptor and closes it when destroyed.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  /// Takes `fd` over; a negative value holds nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Gives the descriptor up without closing it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes now; returns 0 or the errno of close (the descriptor is gone
  /// either way).
  int close();

 private:
  int fd_ = -1;
};

/// `path` as a message prints it: repeated separators made one and "."
/// segments dropped ("/opt//cam/./CardConfig.xml" gives
/// "/opt/cam/CardConfig.xml"). Names the same file; ".." is kept, since
/// through a symbolic link it need not undo the segment before it.
std::string CleanPath(const std::string& path);

/// The system's text for an errno value ("No such file or directory").
std::string SystemReason(int error);

/// What a file of this mode is when it is not a regular file: "a folder",
/// "a FIFO (named pipe)", "a socket", "a character device", "a block device",
/// "not a regular file" for anything else; null for a regular file.
const char* NonRegularKind(mode_t mode);

/// A regular file opened for reading, or why it was not.
struct OpenedFile {
  FileDescriptor fd;    ///< open for reading (blocking reads); invalid on failure
  struct stat info {};  ///< status of the opened file; of the refused one when `kind` is set
  /// errno of the failure: ENOENT or ENOTDIR when the file or a folder on its
  /// path is missing, EISDIR for a folder, EINVAL for another file that is
  /// not a regular file; 0 on success.
  int error = 0;
  const char* kind = nullptr;  ///< set when refused as not a regular file (NonRegularKind)

  bool ok() const { return fd.valid(); }
  /// True when nothing is there (the file or a folder on its path is missing).
  bool missing() const { return error == ENOENT || error == ENOTDIR; }
  /// Why it failed, for a message: "it is a FIFO (named pipe), not a regular
  /// file", or the system's text. Empty on success.
  std::string reason() const;
};

/// Opens `path` (symbolic links followed) for reading, accepting only a
/// regular file. Never waits: the file's kind is checked before it is opened,
/// and it is opened non-blocking and checked again, so a FIFO without a
/// writer, a device or a socket put there (also at the last moment) is
/// refused at once instead of hanging the caller.
OpenedFile OpenRegularFile(const std::string& path);

/// Reads `fd` from where it stands to its end, appending to `data` (retrying
/// on EINTR). Returns 0, or the errno of the failed read.
int ReadToEnd(int fd, std::string& data);

/// A regular file read whole, or why it was not.
struct FileContents {
  std::string data;            ///< the file's bytes; empty on failure
  struct stat info {};         ///< status of the file read (as OpenedFile::info)
  int error = 0;               ///< as OpenedFile::error; or the errno of a failed read
  const char* kind = nullptr;  ///< as OpenedFile::kind

  bool ok() const { return error == 0; }
  bool missing() const { return error == ENOENT || error == ENOTDIR; }
  std::string reason() const;
};

/// OpenRegularFile, then ReadToEnd.
FileContents ReadRegularFile(const std::string& path);

/// Space and tab: the blanks of an INI entry.
inline constexpr std::string_view kLineBlanks = " \t";
/// Space, tab, CR and LF: the blanks of XML text.
inline constexpr std::string_view kXmlBlanks = " \t\r\n";

/// `text` as an int when it is a whole decimal number in int range: an
/// optional '+' or '-', then digits only, with any of `blanks` around it.
/// Anything else (empty, hex, a fraction, an exponent, a blank inside, an
/// overflow) gives nothing.
std::optional<int> ParseDecimal(std::string_view text, std::string_view blanks);

}  // namespace vessaro::fileio
