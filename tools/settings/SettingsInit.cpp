// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-settings init: the default CardSetting.ini and the sample
// CardConfig.xml, written only where no file of that name exists.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include <vessaro/Vessaro.h>

#include "CardConfig.h"
#include "CardConfigEdit.h"
#include "CardSettingFile.h"
#include "MessageCollector.h"
#include "SampleCardConfig.h"
#include "SettingsReport.h"

namespace fs = std::filesystem;

namespace vessaro::tools {
namespace {

/// True when something (a file, a folder, a dangling link) holds the name.
bool NameTaken(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

/// Writes `data` into a new file at `path`; the file is created exclusively,
/// so a file that appeared meanwhile is not overwritten. Empty, or why not.
std::string WriteNewFile(const fs::path& path, std::string_view data) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wbx"));
  if (!file) return std::strerror(errno);
  if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size() ||
      std::fflush(file.get()) != 0) {
    const std::string reason = std::strerror(errno);
    file.reset();
    std::error_code ignored;
    fs::remove(path, ignored);  // no half-written sample left behind
    return reason;
  }
  if (std::fclose(file.release()) != 0) return std::strerror(errno);
  return {};
}

/// Channels of the sample as it is written.
constexpr int kSampleChannels = 2;

/// The sample with `count` channels: as it is, without its last channel, or
/// with channels added after its own.
std::string SampleWithChannels(int count) {
  const std::string sample(SampleCardConfig());
  if (count == kSampleChannels) return sample;
  CardConfigEdit edit;
  std::string why;
  if (!edit.parse(sample, "the sample", why)) return sample;  // built in: never
  for (int i = kSampleChannels; i > count; --i) edit.removeChannel();
  for (int i = kSampleChannels; i < count; ++i) edit.addChannel();
  return edit.text();
}

std::string SampleDescription(int count) {
  std::string text = count == 1 ? "one channel of 768 x 576"
                                : "two channels of 768 x 576, the second turned a quarter "
                                  "clockwise and cropped";
  if (count > kSampleChannels) {
    text += "; and " + std::to_string(count - kSampleChannels) +
            " more as add-channel adds them, neither cropped nor turned";
  }
  return text;
}

}  // namespace

int InitSettings(const fs::path& directory, const InitOptions& options, std::ostream& out,
                 std::ostream& err) {
  std::error_code error;
  const fs::path folder = fs::absolute(directory, error);
  if (error) {
    err << "vessaro-settings: " << directory.string() << ": " << error.message() << '\n';
    return kExitError;
  }
  if (!fs::is_directory(folder, error)) {
    if (NameTaken(folder)) {
      err << "vessaro-settings: " << folder.string() << " is not a folder\n";
      return kExitError;
    }
    fs::create_directories(folder, error);
    if (error) {
      err << "vessaro-settings: cannot create the folder " << folder.string() << ": "
          << error.message() << '\n';
      return kExitError;
    }
    out << folder.string() << ": folder created\n";
  }

  int result = kExitFine;
  const fs::path ini = folder / kCardSettingFileName;
  if (NameTaken(ini)) {
    out << ini.string() << ": kept, it exists (see it with vessaro-settings show)\n";
  } else {
    CardParam defaults;
    defaults.cameraCount = options.cameraCount;
    MessageCollector messages;
    StoreCardParamFile(ini.string(), defaults);
    bool failed = false;
    for (const CollectedMessage& message : messages.take()) {
      err << "vessaro-settings: " << message.text << '\n';
      failed = true;
    }
    if (failed || !fs::is_regular_file(ini, error)) {
      if (!failed) err << "vessaro-settings: " << ini.string() << " was not written\n";
      result = kExitError;
    } else {
      out << ini.string() << ": written with the defaults (" << defaults.cameraCount
          << (defaults.cameraCount == 1 ? " camera" : " cameras") << " of " << defaults.width
          << " x " << defaults.height << ", no seams, not turned)\n";
    }
  }

  const fs::path xml = folder / kCardConfigFileName;
  if (NameTaken(xml)) {
    out << xml.string() << ": kept, it exists (see it with vessaro-settings show)\n";
  } else if (const std::string reason = WriteNewFile(xml, SampleWithChannels(options.channelCount));
             !reason.empty()) {
    err << "vessaro-settings: cannot write " << xml.string() << ": " << reason << '\n';
    result = kExitError;
  } else {
    out << xml.string() << ": written from the commented sample ("
        << SampleDescription(options.channelCount) << ")\n";
  }
  return result;
}

}  // namespace vessaro::tools
