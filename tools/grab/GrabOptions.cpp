// SPDX-License-Identifier: LGPL-2.1-or-later
#include "GrabOptions.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <CLI/CLI.hpp>

#include "PlainOptions.h"

namespace vessaro::grab {
namespace {

/// "CARD=PATH" split, the card a number from 1 to 16; false when it is not so.
bool ParseSource(const std::string& text, std::pair<int, std::string>& source) {
  // The split is at the first '=', so any later '=' stays in the path: "3=a=b.png" gives card 3
  // and path "a=b.png".
  const size_t equals = text.find('=');
  // Rejects text without '=', an empty card ("=x.png") and an empty path ("2=").
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) return false;
  const std::string card = text.substr(0, equals);
  char* end = nullptr;
  const long number = std::strtol(card.c_str(), &end, 10);
  // The whole card text must be digits, so end has to reach its terminator and "2x=p" fails.
  // strtol skips leading spaces and takes a sign, so " 2=p" and "+2=p" pass. An overflowing number
  // comes back as LONG_MAX and fails the range test.
  if (*end != '\0' || number < 1 || number > 16) return false;
  // `source` is written only on success, so a failed call leaves it as it was.
  source = {static_cast<int>(number), text.substr(equals + 1)};
  return true;
}

}  // namespace

// Most options are bound straight to fields of `options`, so a field keeps its default when its
// flag is absent. --snapshot and --source go through locals and are checked only after the whole
// line is parsed.
int ParseGrabOptions(const GrabGeneration& generation, int argc, const char* const* argv,
                     GrabOptions& options, std::ostream& out, std::ostream& err) {
  CLI::App app{std::string(generation.description) + " The library reads its settings from " +
                   generation.settingsFileName + " in the folder that --settings explains.",
               generation.toolName};
  app.add_option("--frames", options.frames,
                 "Fetch this many pictures (one per new frame), then stop")
      ->check(tools::WholeNumber(1, LONG_MAX))
      ->type_name("N");
  // int() truncates the default for the help text: 3.0 shows as "3".
  app.add_option(
         "--seconds", options.seconds,
         "Fetch pictures for this long (default " + std::to_string(int(kDefaultSeconds)) + " s)")
      ->check(tools::DecimalNumber(0.0, 86400.0))
      ->type_name("SECONDS");
  app.add_option("--every", options.every,
                 "Write the pictures of every Nth fetch, from the first; 0 writes none (default " +
                     std::to_string(kDefaultEvery) + ")")
      ->check(tools::WholeNumber(0, INT_MAX))
      ->type_name("N");
  // A plain local string, with expected(0, 1), lets a bare --snapshot be told from an absent one
  // by count(). The bare form is then given kDefaultSnapshot.
  std::string snapshot;
  app.add_option("--snapshot", snapshot,
                 std::string("Wait for a frame of every card, write one picture ") +
                     (generation.number == 1 ? "(the stitched one) to FILE"
                                             : "per channel (FILE with -channel1, ... before "
                                               "its extension)") +
                     " and end; the extension chooses the format (.png, .jpg, .tif, .bmp, ...); "
                     "a relative FILE goes into the --out folder (default " +
                     kDefaultSnapshot + ")")
      ->expected(0, 1)
      ->type_name("[FILE]");
  app.add_option(
         "--out", options.outputFolder,
         std::string("Folder for the picture files, created when missing; files of the same "
                     "name are replaced (default ./") +
             generation.defaultOutputFolder + ")")
      ->type_name("DIR");

  // VESSARO_SYSTEM_SETTINGS_DIR is joined to the literal before it, so it has to expand to a
  // string literal.
  app.add_option("--settings", options.settingsFolder,
                 std::string("Read ") + generation.settingsFileName +
                     " from this folder. Without it: VESSARO_SETTINGS_DIR, else the first "
                     "folder that holds the file of: ~/.config/vessaro ($XDG_CONFIG_HOME), the "
                     "program's, " VESSARO_SYSTEM_SETTINGS_DIR)
      ->type_name("DIR");
  app.add_option("--sdk", options.sdk,
                 "Card SDK: sim (the simulator, the default) or v4l2 (the machine's V4L2 capture "
                 "devices); sets VESSARO_CARD_SDK")
      ->check(tools::OneOf({"sim", "v4l2"}))
      ->type_name("sim|v4l2");

  std::vector<std::string> sources;
  // The shared group name puts --cards, --fps and --source under one heading in the help.
  auto* simulator = "Simulated cards (left as they are when not given)";
  app.add_option("--cards", options.cards,
                 "Start from a fresh simulator with this many cards (0 to 16)")
      ->check(tools::WholeNumber(0, 16))
      ->type_name("N")
      ->group(simulator);
  app.add_option("--fps", options.fps,
                 "Frames per second of every card (0 to 1000); 0 stops the cards' frames, as a "
                 "camera without signal would: the demo then names each card that gives no "
                 "frame within a second and, when none does, ends at once with exit code 1")
      ->check(tools::DecimalNumber(0.0, 1000.0))
      ->type_name("RATE")
      ->group(simulator);
  app.add_option("--source", sources,
                 "CARD=PATH: card CARD (from 1) replays this picture file, or the pictures of "
                 "this folder, instead of the test pattern; repeatable")
      ->type_name("CARD=PATH")
      ->group(simulator);

  tools::AddVersion(app, generation.number);
  tools::PlainHelp(app);
  // A code of 0 or more from the plain parse ends the run here and is passed on unchanged.
  if (const int code = tools::ParsePlainly(app, argc, argv, out, err); code >= 0) return code;
  // count() reports whether a flag was given, not its value, so even "--seconds 3", the default,
  // conflicts with --frames.
  if (app.count("--frames") > 0 && app.count("--seconds") > 0) {
    err << generation.toolName
        << ": --frames and --seconds cannot be given together: give the one that should end "
           "the run\n";
    return 2;
  }
  if (app.count("--snapshot") > 0) {
    // --every is refused whenever it is given, even with its default value.
    if (app.count("--frames") > 0 || app.count("--seconds") > 0 || app.count("--every") > 0) {
      err << generation.toolName
          << ": --snapshot writes one fetch's pictures and ends: leave out --frames, --seconds "
             "and --every\n";
      return 2;
    }
    // An empty value, whether from a bare flag or an explicit empty one, falls back to the default
    // name.
    options.snapshot = snapshot.empty() ? std::string(kDefaultSnapshot) : snapshot;
  }
  // Sources are checked in the order given, and the first bad one ends parsing with 2. Earlier
  // good ones stay in options.sources. Repeats of the same card are all kept.
  for (const std::string& text : sources) {
    std::pair<int, std::string> source;
    if (!ParseSource(text, source)) {
      err << generation.toolName << ": --source " << text
          << ": must be CARD=PATH, CARD a number from 1 to 16 (e.g. --source 1=picture.png)\n";
      return 2;
    }
    options.sources.push_back(std::move(source));
  }
  // Read by the library at its first capture object, which comes after this.
  if (!options.sdk.empty()) setenv("VESSARO_CARD_SDK", options.sdk.c_str(), 1);
  // -1 tells the caller to go on with the run.
  return -1;
}

}  // namespace vessaro::grab
