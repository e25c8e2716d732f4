// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Parvel.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

// SimpleIni in its byte mode: no character conversion, names compared byte
// for byte (CSimpleIniCaseA). Debian's header holds the template bodies
// behind SI_IMPLEMENTATION; this is the only file that includes it.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "FileIo.h"
#include "IniText.h"
#include "MessageBox.h"
#include "SettingsFileIo.h"
#include "SettingsLocation.h"

namespace vessaro {
namespace {

constexpr const char* kOutOfMemory =
    "Cannot write a settings file: out of memory. The new settings were not saved.";

// Where the file is: an absolute name as given, any other in the settings
// folder (the host executable's unless another was chosen). Empty, with the
// reason in `problem`, when there is no settings folder: the file is then
// neither read nor written anywhere else.
std::string resolvePath(const std::string& name, std::string& problem) {
  // Cleaned: the same file, printed without "//" or "/./".
  if (!name.empty() && name.front() == '/') return fileio::CleanPath(name);
  const boundary::SettingsLocation folder = boundary::FindSettingsFolder();
  if (folder.directory.empty()) {
    problem = folder.problem;
    return {};
  }
  return fileio::CleanPath(folder.directory + "/" + name);
}

// What a failed write tells: a folder that cannot be written is named as
// such, and "left as it was" only when there was a file. Another settings
// folder is offered only for a file that was looked for in the settings
// folder; an absolute name was the caller's choice.
std::string DescribeWriteFailure(const std::string& path, const parvel::ReplaceOutcome& outcome,
                                 bool inSettingsFolder) {
  const int error = outcome.error;
  const bool folderFault =
      outcome.inFolder && (error == EACCES || error == EPERM || error == EROFS || error == ENOENT);
  const std::string folder = fileio::CleanPath(outcome.folder);
  const std::string why = !folderFault      ? fileio::SystemReason(error)
                          : error == ENOENT ? "the folder " + folder + " does not exist"
                                            : "the folder " + folder + " cannot be written (" +
                                                  fileio::SystemReason(error) + ")";
  std::string text = outcome.hadFile
                         ? "Cannot write the settings file " + path + ": " + why +
                               ". The file was left as it was; the new settings were not saved."
                         : "Cannot create the settings file " + path + ": " + why +
                               ". The new settings were not saved.";
  if (folderFault) {
    text += error == ENOENT ? " Create the folder" : " Make the folder writable";
    text += inSettingsFolder ? std::string(", or choose another settings folder (") +
                                   boundary::kSettingsFolderVariable + ")."
                             : std::string(".");
  }
  return text;
}

bool hasLineEnd(std::string_view name) {
  return name.find_first_of("\r\n") != std::string_view::npos;
}

bool hasOuterBlank(std::string_view name) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return !name.empty() && (blank(name.front()) || blank(name.back()));
}

// Names that the file's form could not give back as they were written.
bool storableSection(std::string_view section) {
  return !hasLineEnd(section) && !hasOuterBlank(section) &&
         section.find(']') == std::string_view::npos;
}

bool storableKey(std::string_view key) {
  return !key.empty() && !hasLineEnd(key) && !hasOuterBlank(key) &&
         key.find('=') == std::string_view::npos && key.front() != ';' && key.front() != '#' &&
         key.front() != '[';
}

}  // namespace

class CParvel::Impl {
 public:
  explicit Impl(const char* fileName) {
    const std::string name = fileName != nullptr ? fileName : "";
    std::string unknownFolder;
    path_ = resolvePath(name, unknownFolder);
    inSettingsFolder_ = name.empty() || name.front() != '/';
    // Multi-key on so that a key written twice by hand keeps both lines and
    // reads as the first, as Windows reads it; no quotes, no multi-line
    // values: every byte after '=' is the value.
    ini_.SetUnicode(false);
    ini_.SetMultiKey(true);
    ini_.SetMultiLine(false);
    ini_.SetQuotes(false);
    ini_.SetAllowKeyOnly(false);
    ini_.SetSpaces(false);
    if (path_.empty()) {
      readable_ = false;
      readProblem_ = "Cannot find the settings file " + name + ": " + unknownFolder;
      writeProblem_ = "Cannot write the settings file " + name + ": " + unknownFolder +
                      ". The new settings were not saved.";
      return;
    }
    load();
  }

  const std::string& path() const { return path_; }
  const std::string& readProblem() const { return readProblem_; }

  bool getInt(const char* section, const char* key, int& value) const {
    const char* text = getString(section, key);
    if (text == nullptr) return false;
    std::optional<int> number = fileio::ParseDecimal(text, fileio::kLineBlanks);
    if (!number) return false;
    value = *number;
    return true;
  }

  const char* getString(const char* section, const char* key) const {
    if (section == nullptr || key == nullptr) return nullptr;
    return ini_.GetValue(section, key, nullptr);
  }

  int writeInt(const char* section, const char* key, int value) {
    if (section == nullptr || key == nullptr || !storableSection(section) || !storableKey(key)) {
      return 0;
    }
    std::string text = std::to_string(value);
    bool multiple = false;
    const char* current = ini_.GetValue(section, key, nullptr, &multiple);
    if (current != nullptr && !multiple && text == current) return 1;
    SI_Error set = ini_.SetValue(section, key, text.c_str(), nullptr, true);
    if (set == SI_NOMEM) throw std::bad_alloc();
    if (set < 0) return 0;
    pending_ = true;
    return 1;
  }

  bool flush() {
    if (!pending_) return lastWriteOk_;
    pending_ = false;
    // A file that is there but could not be read is never replaced by what
    // little we know of it.
    if (!readable_) {
      boundary::ShowMessageBox(boundary::kCaptionSettings, writeProblem_);
      return lastWriteOk_ = false;
    }
    std::string text;
    if (ini_.Save(text, layout_.utf8Signature) < 0) throw std::bad_alloc();
    if (!layout_.trailingComments.empty()) {
      if (!text.empty()) text += '\n';
      text += layout_.trailingComments;
      text += '\n';
    }
    const parvel::ReplaceOutcome written =
        parvel::ReplaceFile(path_, parvel::WithLineEnds(text, layout_.crlf));
    lastWriteOk_ = written.error == 0;
    if (!lastWriteOk_) {
      boundary::ShowMessageBox(boundary::kCaptionSettings,
                               DescribeWriteFailure(path_, written, inSettingsFolder_));
    }
    return lastWriteOk_;
  }

 private:
  void load() {
    fileio::FileContents file = fileio::ReadRegularFile(path_);
    if (file.missing()) return;  // reads as empty; a write creates it
    std::string reason;
    if (!file.ok()) {
      reason = file.reason();
    } else if (file.data.find('\0') != std::string::npos) {
      reason = "it holds NUL bytes, so it is not a text file";
    } else {
      layout_ = parvel::ExamineText(file.data);
      SI_Error loaded = ini_.LoadData(file.data.data(), file.data.size());
      if (loaded == SI_NOMEM) throw std::bad_alloc();
      if (loaded >= 0) return;
      reason = fileio::SystemReason(EIO);
    }
    readable_ = false;
    ini_.Reset();
    readProblem_ = "Cannot read the settings file " + path_ + ": " + reason;
    writeProblem_ = "Cannot write the settings file " + path_ + ": " + reason +
                    ". It was left as it was; the new settings were not saved.";
  }

  std::string path_;
  bool inSettingsFolder_ = false;  // the name was taken in the settings folder
  CSimpleIniCaseA ini_;
  parvel::TextLayout layout_;
  bool readable_ = true;      // false: a file there we could not read, or no path; never written
  std::string readProblem_;   // why it could not be read, naming it; empty when it could
  std::string writeProblem_;  // what a write to an unreadable file reports
  bool pending_ = false;      // a value changed since the last write
  bool lastWriteOk_ = true;   // outcome of the last write, answered until the next change
};

CParvel::CParvel(const char* fileName) : impl_(std::make_unique<Impl>(fileName)) {}

CParvel::~CParvel() {
  try {
    impl_->flush();
  } catch (const std::bad_alloc&) {
    // No allocation here: building a text could throw again.
    boundary::ShowMessageBox(boundary::kCaptionSettings, kOutOfMemory);
  }
}

bool CParvel::GetInt(const char* section, const char* key, int& value) {
  return impl_->getInt(section, key, value);
}

int CParvel::WriteInt(const char* section, const char* key, int value) {
  try {
    return impl_->writeInt(section, key, value);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

const char* CParvel::GetString(const char* section, const char* key) const {
  return impl_->getString(section, key);
}

bool CParvel::Flush() {
  try {
    return impl_->flush();
  } catch (const std::bad_alloc&) {
    boundary::ShowMessageBox(boundary::kCaptionSettings, kOutOfMemory);
    return false;
  }
}

const std::string& CParvel::path() const { return impl_->path(); }

const std::string& CParvel::readProblem() const { return impl_->readProblem(); }

}  // namespace vessaro
