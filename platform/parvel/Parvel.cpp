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

#include "HostPath.h"
#include "IniText.h"
#include "MessageBox.h"
#include "SettingsFileIo.h"

namespace vessaro {
namespace {

constexpr const char* kOutOfMemory =
    "Cannot write a settings file: out of memory. The file was left as it was.";

std::string resolvePath(const char* fileName) {
  std::string name = fileName != nullptr ? fileName : "";
  if (!name.empty() && name.front() == '/') return name;
  return win32::HostFilePath(name);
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
         key.find('=') == std::string_view::npos && key.front() != ';' &&
         key.front() != '#' && key.front() != '[';
}

}  // namespace

class CParvel::Impl {
 public:
  explicit Impl(std::string path) : path_(std::move(path)) {
    // Multi-key on so that a key written twice by hand keeps both lines and
    // reads as the first, as Windows reads it; no quotes, no multi-line
    // values: every byte after '=' is the value.
    ini_.SetUnicode(false);
    ini_.SetMultiKey(true);
    ini_.SetMultiLine(false);
    ini_.SetQuotes(false);
    ini_.SetAllowKeyOnly(false);
    ini_.SetSpaces(false);
    load();
  }

  const std::string& path() const { return path_; }

  bool getInt(const char* section, const char* key, int& value) const {
    const char* text = getString(section, key);
    if (text == nullptr) return false;
    std::optional<int> number = parvel::ParseWholeNumber(text);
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
    // An unreadable file was reported when it was opened and is never
    // replaced by what little we know of it.
    if (!readable_) return lastWriteOk_ = false;
    std::string text;
    if (ini_.Save(text, layout_.utf8Signature) < 0) throw std::bad_alloc();
    if (!layout_.trailingComments.empty()) {
      if (!text.empty()) text += '\n';
      text += layout_.trailingComments;
      text += '\n';
    }
    int error = parvel::ReplaceFile(path_, parvel::WithLineEnds(text, layout_.crlf));
    lastWriteOk_ = error == 0;
    if (!lastWriteOk_) {
      win32::ShowMessageBox(win32::kCaptionSettings,
                            "Cannot write the settings file " + path_ + ": " +
                                parvel::SystemReason(error) +
                                ". The file was left as it was; the new settings were not saved.");
    }
    return lastWriteOk_;
  }

 private:
  void load() {
    std::string data;
    int error = parvel::ReadWholeFile(path_, data);
    if (error == ENOENT || error == ENOTDIR) return;  // missing: reads as empty
    if (error == 0 && data.find('\0') != std::string::npos) error = EILSEQ;
    if (error == 0) {
      layout_ = parvel::ExamineText(data);
      SI_Error loaded = ini_.LoadData(data.data(), data.size());
      if (loaded == SI_NOMEM) throw std::bad_alloc();
      if (loaded >= 0) return;
      error = EIO;
    }
    readable_ = false;
    ini_.Reset();
    std::string reason = error == EILSEQ ? std::string("it holds NUL bytes, so it is not a text file")
                                         : parvel::SystemReason(error);
    win32::ShowMessageBox(win32::kCaptionSettings,
                          "Cannot read the settings file " + path_ + ": " + reason +
                              ". Its settings are not used and it will not be overwritten.");
  }

  std::string path_;
  CSimpleIniCaseA ini_;
  parvel::TextLayout layout_;
  bool readable_ = true;     // false: existing file we could not read; never written
  bool pending_ = false;     // a value changed since the last write
  bool lastWriteOk_ = true;  // outcome of the last write, answered until the next change
};

CParvel::CParvel(const char* fileName) : impl_(std::make_unique<Impl>(resolvePath(fileName))) {}

CParvel::~CParvel() {
  try {
    impl_->flush();
  } catch (const std::bad_alloc&) {
    // No allocation here: building a text could throw again.
    win32::ShowMessageBox(win32::kCaptionSettings, kOutOfMemory);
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
    win32::ShowMessageBox(win32::kCaptionSettings, kOutOfMemory);
    return false;
  }
}

const std::string& CParvel::path() const { return impl_->path(); }

}  // namespace vessaro
