#include "GrabOptions.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <CLI/CLI.hpp>

namespace vessaro::grab {
namespace {

/// "CARD=PATH" split, the card a number from 1 to 16; false when it is not so.
bool ParseSource(const std::string& text, std::pair<int, std::string>& source) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) return false;
  const std::string card = text.substr(0, equals);
  char* end = nullptr;
  const long number = std::strtol(card.c_str(), &end, 10);
  if (*end != '\0' || number < 1 || number > 16) return false;
  source = {static_cast<int>(number), text.substr(equals + 1)};
  return true;
}

/// Where the library looks for the settings: the folder of the executable
/// with links resolved (an installed tool runs through a link in bin/).
std::string SettingsFolderText() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("this program's folder") : program.parent_path().string();
}

}  // namespace

int ParseGrabOptions(const GrabGeneration& generation, int argc, const char* const* argv,
                     GrabOptions& options, std::ostream& out, std::ostream& err) {
  CLI::App app{std::string(generation.description) + " The library reads its settings from " +
                   generation.settingsFileName + " in " + SettingsFolderText() + ".",
               generation.toolName};
  auto* frames = app.add_option("--frames", options.frames,
                                "Fetch this many pictures (one per new frame), then stop")
                     ->check(CLI::PositiveNumber);
  app.add_option(
         "--seconds", options.seconds,
         "Fetch pictures for this long (default " + std::to_string(int(kDefaultSeconds)) + " s)")
      ->check(CLI::Range(0.0, 86400.0))
      ->excludes(frames);
  app.add_option("--every", options.every,
                 "Write the pictures of every Nth fetch, from the first; 0 writes none (default " +
                     std::to_string(kDefaultEvery) + ")")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--out", options.outputFolder,
                 std::string("Folder for the PNG files, created when missing; files of the same "
                             "name are replaced (default ./") +
                     generation.defaultOutputFolder + ")");

  app.add_option("--sdk", options.sdk,
                 "Card SDK: sim (the simulator, the default) or v4l2 (the machine's V4L2 capture "
                 "devices); sets VESSARO_CARD_SDK")
      ->check(CLI::IsMember({"sim", "v4l2"}));

  std::vector<std::string> sources;
  auto* simulator = "Simulated cards (left as they are when not given)";
  app.add_option("--cards", options.cards,
                 "Start from a fresh simulator with this many cards (0 to 16)")
      ->check(CLI::Range(0, 16))
      ->group(simulator);
  app.add_option("--fps", options.fps, "Frames per second of every card (0 to 1000)")
      ->check(CLI::Range(0.0, 1000.0))
      ->group(simulator);
  app.add_option("--source", sources,
                 "CARD=PATH: card CARD (from 1) replays this picture file, or the pictures of "
                 "this folder, instead of the test pattern; repeatable")
      ->group(simulator);

  try {
    app.parse(argc, argv);
    for (const std::string& text : sources) {
      std::pair<int, std::string> source;
      if (!ParseSource(text, source))
        throw CLI::ValidationError("--source", text + " is not CARD=PATH with CARD 1 to 16");
      options.sources.push_back(std::move(source));
    }
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error, out, err);
    return code == 0 ? 0 : 2;
  }
  // Read by the library at its first capture object, which comes after this.
  if (!options.sdk.empty()) setenv("VESSARO_CARD_SDK", options.sdk.c_str(), 1);
  return -1;
}

}  // namespace vessaro::grab
