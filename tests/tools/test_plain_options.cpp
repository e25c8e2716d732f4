// SPDX-License-Identifier: LGPL-2.1-or-later
// The tools' command lines speak plainly: each wrong option or word gets one
// sentence saying what is wrong, with the nearest right one, and never the
// parser's own text; --help names no parser types. The demos' parser is
// called directly; vessaro-settings runs as the program the user starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "GrabGeneration.h"
#include "GrabOptions.h"

namespace {

// The result of one parse or run: the exit code and what went to standard output and standard
// error; from RunSettings both text fields hold the same merged output.
struct Parsed {
  int code;
  std::string out;
  std::string err;
};

// Takes args by value so the program name can be put in front; argv points into this local
// vector's strings, which stay alive until the parse returns.
Parsed ParseGrab(std::vector<std::string> args) {
  args.insert(args.begin(), "vessaro1-grab");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  // A fresh options object for each call, so no case sees what an earlier parse filled in.
  vessaro::grab::GrabOptions options;
  std::ostringstream out, err;
  const int code = vessaro::grab::ParseGrabOptions(vessaro::grab::ThisGeneration(),
                                                   static_cast<int>(argv.size()), argv.data(),
                                                   options, out, err);
  return {code, out.str(), err.str()};
}

/// Runs vessaro-settings with `args` (or, not `tool`, the shell command
/// `args`); its output, standard error included, and exit code.
Parsed RunSettings(const std::string& args, bool tool = true) {
  // With tool false, args is the whole shell command, which lets a caller put an environment
  // assignment before the tool; "2>&1" sends standard error into the same pipe, so one read gets
  // both streams.
  const std::string command =
      (tool ? std::string(VESSARO_SETTINGS_TOOL) + " " + args : args) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  // Reads until fread returns 0, appending only the n bytes each read gave, so a last short read
  // adds no stale buffer bytes.
  std::string text;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  // pclose waits for the shell and returns its wait status; WEXITSTATUS takes the exit code out of
  // it, such as 2 for a refused command.
  const int status = ::pclose(pipe);
  // The merged text fills both out and err, so a check on either field sees everything the tool
  // printed.
  return {WEXITSTATUS(status), text, text};
}

// One wrong command line and a piece of the sentence the user must read; the check is a substring
// search, so said may be only part of the line.
struct Case {
  std::vector<std::string> args;
  std::string said;
};

// Nothing of CLI11's own wording may reach the user.
void ExpectNoParserText(const std::string& text) {
  // Each entry is wording or a type name the parser library would print on its own; finding any of
  // them means a message reached the user unchanged.
  for (const char* raw :
       {"not in range", "Could not convert", "was not expected", "is required", "Excludes", "INT",
        "FLOAT", "TEXT", "Subcommand", "Positionals", "1797693134862315"}) {
    EXPECT_EQ(text.find(raw), std::string::npos) << raw << " in\n" << text;
  }
}

TEST(PlainOptionsTest, TheDemosOptionErrorsSayWhatIsWrong) {
  const Case cases[] = {
      {{"--frames", "0"}, "vessaro1-grab: --frames: must be at least 1 (not 0)"},
      {{"--frames", "abc"}, "--frames: \"abc\" is not a whole number"},
      {{"--frame", "5"}, "unknown option --frame; did you mean --frames?"},
      {{"--frames"}, "--frames needs a value"},
      {{"--seconds", "-1"}, "--seconds: must be 0 to 86400 (not -1)"},
      {{"--seconds", "1e400"}, "--seconds: \"1e400\" is not a number"},
      {{"--frames", "2", "--seconds", "1"}, "--frames and --seconds cannot be given together"},
      {{"--sdk", "v4"}, "--sdk: must be sim or v4l2 (not \"v4\"); did you mean v4l2?"},
      {{"--cards", "17"}, "--cards: must be 0 to 16 (not 17)"},
      {{"--fps", "2000"}, "--fps: must be 0 to 1000 (not 2000)"},
      {{"--source", "0=x.png"}, "--source 0=x.png: must be CARD=PATH, CARD a number from 1 to 16"},
      {{"picture"}, "unexpected picture (options start with --"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Parsed parsed = ParseGrab(c.args);
    // Every case here is a usage error, which the parser reports with exit code 2.
    EXPECT_EQ(parsed.code, 2);
    EXPECT_NE(parsed.err.find(c.said), std::string::npos) << parsed.err;
    ExpectNoParserText(parsed.err);
  }
}

TEST(PlainOptionsTest, TheDemosHelpExplainsEveryOptionWithoutParserTypes) {
  const Parsed help = ParseGrab({"--help"});
  // --help is not an error: it prints to standard output and returns 0.
  EXPECT_EQ(help.code, 0);
  for (const char* part : {"--frames N", "--seconds SECONDS", "--sdk sim|v4l2", "--fps RATE",
                           "0 stops the cards' frames"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
  }
  ExpectNoParserText(help.out);
}

TEST(PlainOptionsTest, VersionNamesTheLibrariesAndTheCardSdk) {
  const Parsed grab = ParseGrab({"--version"});
  EXPECT_EQ(grab.code, 0);
  for (const char* part : {"vessaro1-grab", "libvessaro1 1.", "card SDK"}) {
    EXPECT_NE(grab.out.find(part), std::string::npos) << part << "\n" << grab.out;
  }
  // The first generation's demo names only its own library, never the second generation's.
  EXPECT_EQ(grab.out.find("libvessaro2"), std::string::npos) << grab.out;
  // vessaro-settings covers both generations, so its version line must name both libraries.
  const Parsed settings = RunSettings("--version");
  EXPECT_EQ(settings.code, 0);
  for (const char* part : {"libvessaro1 1.", "libvessaro2 2.", "card SDK"}) {
    EXPECT_NE(settings.out.find(part), std::string::npos) << part << "\n" << settings.out;
  }
}

TEST(PlainOptionsTest, VessaroSettingsErrorsSayWhatIsWrong) {
  const struct {
    const char* args;
    const char* said;
  } cases[] = {
      {"shwo .", "unknown command shwo; did you mean show?"},
      {"", "give a command: show, init, set, add-channel or cards"},
      {"card", "unknown command card; did you mean cards?"},
      {"cards --sdk v4", "--sdk: must be sim or v4l2 (not \"v4\"); did you mean v4l2?"},
      {"show", "give the folder (DIR)"},
      {"init --cameras 9 .", "--cameras: must be 1 to 4 (not 9)"},
      {"init --channels 0 .", "--channels: must be 1 to 4 (not 0)"},
      {"add-channel", "give the folder (DIR)"},
      {"show --sdk v4 .", "--sdk: must be sim or v4l2 (not \"v4\"); did you mean v4l2?"},
      {"show . --sdkk sim", "unknown option --sdkk; did you mean --sdk?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Parsed run = RunSettings(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    ExpectNoParserText(run.err);
  }
  // The tool's help and the help of two of its commands must succeed and, like the errors, show no
  // parser wording.
  for (const char* help : {"--help", "show --help", "set --help"}) {
    const Parsed run = RunSettings(help);
    EXPECT_EQ(run.code, 0) << help;
    ExpectNoParserText(run.out);
  }
}

// vessaro-settings takes its folder as DIR or --settings DIR, else the one
// the settings rule of every program finds; init without one writes the
// user's folder, which that rule reads first.
TEST(PlainOptionsTest, VessaroSettingsFindsItsFolderByTheRule) {
  // A folder under the working directory stands in for the user's config home; it is removed first
  // so init starts from nothing.
  const std::filesystem::path config = std::filesystem::current_path() / "rule-config";
  std::filesystem::remove_all(config);
  const std::string user = (config / "vessaro").string();
  // The cases run in order and share that folder: init writes the file that show and set then
  // read, so cameraCount goes from the default 2 to 3 before the rotate change.
  const struct {
    std::string args;
    int code;
    std::string said;
  } cases[] = {
      {"init", 0, user + "/CardSetting.ini: written with the defaults"},
      {"show", 0, user + "/CardSetting.ini (generation 1)"},
      {"set cameraCount=3", 0, "(cameraCount): 2 -> 3"},
      {"set --settings " + user + " channel 1 rotate=1", 0, "channel 1 rotate: 3 -> 1"},
      {"show " + user + " --settings " + user, 0, "cameraCount"},
      {"show " + user + " --settings " + config.string(), 2,
       "give the folder once: DIR " + user + " and --settings " + config.string() + " differ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Setting XDG_CONFIG_HOME only for this command points the tool's settings rule at config, so
    // a run given no folder finds config/vessaro.
    const Parsed run = RunSettings("XDG_CONFIG_HOME=" + config.string() + " " +
                                   std::string(VESSARO_SETTINGS_TOOL) + " " + c.args, false);
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
  }
}

}  // namespace
