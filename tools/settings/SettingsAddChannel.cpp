// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-settings add-channel: one more <Capture> in CardConfig.xml.
#include <string>

#include "CardConfig.h"
#include "CardConfigEdit.h"
#include "CardConfigSchema.h"
#include "ChannelLimits.h"
#include "SettingsReport.h"
#include "SettingsSet.h"

namespace fs = std::filesystem;

namespace vessaro::tools {

// The steps run in order: read, check the limit, add, write. When any step fails the reason goes
// to err with kExitError, and a file that already holds kMaxChannels captures is never rewritten.
int AddChannel(const fs::path& folder, std::ostream& out, std::ostream& err) {
  const std::optional<fs::path> directory = SettingsDirectory(folder, err);
  if (!directory) return kExitError;
  const fs::path file = *directory / kCardConfigFileName;
  CardConfigEdit edit;
  std::string why;
  if (!edit.read(file, why)) {
    err << "vessaro-settings add-channel: " << why << '\n';
    return kExitError;
  }
  // count is taken before the channel is added and also numbers the new channel: with 2 <Capture>
  // elements, the one added becomes channel 3.
  const size_t count = edit.captures().size();
  if (count >= static_cast<size_t>(kMaxChannels)) {
    err << "vessaro-settings add-channel: " << file.string() << " has " << count
        << " <Capture> elements already; the library drives at most " << kMaxChannels
        << " channels\n";
    return kExitError;
  }
  edit.addChannel();
  // The file is written only after the limit check passed, so a refused request leaves it
  // untouched.
  if (!edit.write(file, why)) {
    err << "vessaro-settings add-channel: " << why << '\n';
    return kExitError;
  }
  const std::string channel = std::to_string(count + 1);
  out << file.string() << ": channel " << channel << " added:";
  // Only per-channel values are listed, each with the value a fresh channel receives, so the user
  // sees what to change with set.
  for (const CardConfigValue& value : kCardConfigValues) {
    if (value.perChannel()) out << ' ' << value.name << '=' << value.newChannel;
  }
  out << "\n(change them with: vessaro-settings set " << directory->string() << " channel "
      << channel << " NAME=VALUE ...)\n";
  return kExitFine;
}

}  // namespace vessaro::tools
