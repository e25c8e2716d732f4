// SPDX-License-Identifier: LGPL-2.1-or-later
// CardParam, its defaults, and the settings file "CardSetting.ini" through
// the INI settings library: GetCardParam, SetCardParam and the loaders the
// capture object and the tools use.
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include <vessaro/Vessaro.h>

#include "CardSettingCheck.h"
#include "CardSettingEntries.h"
#include "CardSettingFile.h"
#include "FileIo.h"
#include "GbkText.h"
#include "MessageBox.h"
#include "Parvel.h"
#include "SettingsLocation.h"
#include "VideoFormat.h"

// The library reads and writes int; the record's fields are int32_t.
static_assert(std::is_same_v<int32_t, int>, "CardParam fields are handed to CParvel as int");

CardParam::CardParam()
    : cameraCount(2),
      crystalSelect(1),
      mergeWidth{0, 0, 0, 0, 0},
      width(400),
      height(300),
      videoFormat(VIDEO_FORMAT_ALL8),
      brightness{128, 128, 128, 128},
      contrast{128, 128, 128, 128},
      rotateDirection(0) {}

CardParam::CardParam(const CardParam& other) = default;
CardParam& CardParam::operator=(const CardParam& other) = default;
CardParam::~CardParam() = default;

namespace vessaro {
namespace {

// One settings library object per call, on the heap; null when it cannot be
// made (then nothing is read or written).
std::unique_ptr<CParvel> openSettingsFile(const char* fileName) {
  try {
    return std::unique_ptr<CParvel>(new (std::nothrow) CParvel(fileName));
  } catch (const std::bad_alloc&) {
    return nullptr;  // memory ran out while it read the file
  }
}

// The unknown names one warning lists; vessaro-settings show lists them all.
constexpr size_t kMaxUnknownNamesTold = 8;

std::string describeProblem(const CParvel& file, const CardSettingEntry& entry, const char* text,
                            int32_t kept) {
  return file.path() + ": [" + GbkToUtf8(entry.section) + "] " + GbkToUtf8(entry.key) + " = \"" +
         GbkToUtf8(text) + "\" is not a whole number; keeping " + std::to_string(kept);
}

// Files that could not be read and have been told to the user in this run:
// path (or bare name) to the text told. A user hears about one unreadable
// file once per run, however often the host reads it (construction,
// UpdateSetting, its own GetCardParam calls); told again only when the reason
// changes or after the file was read in between.
class ReadProblemsTold {
 public:
  /// True the first time `text` comes for `file`.
  bool firstTime(const std::string& file, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [place, inserted] = told_.try_emplace(file, text);
    if (inserted) return true;
    if (place->second == text) return false;
    place->second = text;
    return true;
  }
  void forget(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    told_.erase(file);
  }

 private:
  std::mutex mutex_;  // guards told_; GetCardParam may come from any thread
  std::map<std::string, std::string> told_;
};

ReadProblemsTold& readProblemsTold() {
  static ReadProblemsTold told;
  return told;
}

// `checkNames`: also add the one text of CheckCardSettingText's findings to
// `problems` (the capture object's load; a tool checks for itself).
int loadFrom(const char* fileName, CardParam& param, std::vector<std::string>* problems,
             bool checkNames) {
  std::unique_ptr<CParvel> file = openSettingsFile(fileName);
  if (!file) return 0;
  const std::string told = file->path().empty() ? std::string(fileName) : file->path();
  if (!file->readProblem().empty()) {
    const std::string text =
        file->readProblem() + (file->path().empty()
                                   ? ". Nothing is read or written; the values held before stay."
                                   : ". Its settings are not used: the values held before stay. "
                                     "It is never overwritten.");
    if (readProblemsTold().firstTime(told, text)) {
      boundary::ShowMessageBox(boundary::kCaptionSettings, text);
    }
    return 0;
  }
  readProblemsTold().forget(told);
  for (const CardSettingEntry& entry : kCardSettingEntries) {
    // The value lands in the field itself; a missing entry or one that is
    // not a whole number leaves the field as it was.
    int32_t& field = entry.field(param);
    if (file->GetInt(entry.section, entry.key, field) || problems == nullptr) continue;
    if (const char* text = file->GetString(entry.section, entry.key)) {
      problems->push_back(describeProblem(*file, entry, text, field));
    }
  }
  if (problems != nullptr && checkNames) {
    // What the entries above could not see: a file in the wrong encoding and
    // names that match none of the entries. One text, so one warning.
    const fileio::FileContents contents = fileio::ReadRegularFile(file->path());
    if (contents.ok()) {
      const std::string text = DescribeCardSettingCheck(
          file->path(), CheckCardSettingText(contents.data), kMaxUnknownNamesTold);
      if (!text.empty()) problems->push_back(text);
    }
  }
  return 1;
}

int storeTo(const char* fileName, const CardParam& param) {
  std::unique_ptr<CParvel> file = openSettingsFile(fileName);
  if (!file) return 0;
  for (const CardSettingEntry& entry : kCardSettingEntries) {
    file->WriteInt(entry.section, entry.key, FieldValue(entry, param));
  }
  // 1 only when the new contents are on disk; a failure is reported there.
  return file->Flush() ? 1 : 0;
}

}  // namespace

std::string CardSettingFilePath() { return boundary::SettingsFilePath(kCardSettingFileName); }

int LoadCardParam(CardParam& param, std::vector<std::string>* problems) {
  return loadFrom(kCardSettingFileName, param, problems, /*checkNames=*/true);
}

int LoadCardParamFile(const std::string& path, CardParam& param,
                      std::vector<std::string>* problems) {
  return loadFrom(path.c_str(), param, problems, /*checkNames=*/false);
}

int StoreCardParamFile(const std::string& path, const CardParam& param) {
  return storeTo(path.c_str(), param);
}

}  // namespace vessaro

int GetCardParam(CardParam& param) {
  return vessaro::loadFrom(vessaro::kCardSettingFileName, param, nullptr, false);
}

int SetCardParam(const CardParam& param) {
  return vessaro::storeTo(vessaro::kCardSettingFileName, param);
}
