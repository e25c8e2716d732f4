// SPDX-License-Identifier: LGPL-2.1-or-later
#include "PlainOptions.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "NearestName.h"

namespace vessaro::tools {
namespace {

// Default stream formatting, up to six significant digits with no trailing zeros: 0.5 gives "0.5",
// 30.0 gives "30" and 1e7 gives "1e+07".
std::string NumberText(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// With `unbounded` the upper end is left out: low "1" gives "must be at least 1".
std::string RangeText(const std::string& low, const std::string& high, bool unbounded) {
  return unbounded ? "must be at least " + low : "must be " + low + " to " + high;
}

/// Every option name of `app` ("--frames", "-h") and of its parents.
std::vector<std::string> OptionNames(const CLI::App* app) {
  std::vector<std::string> names;
  // Walks up to the root, so an option defined on a parent, such as the main program's --help,
  // counts as known inside a subcommand.
  for (; app != nullptr; app = app->get_parent()) {
    for (const CLI::Option* option : app->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
      for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
  }
  return names;
}

std::vector<std::string> CommandNames(CLI::App& app) {
  std::vector<std::string> names;
  // A filter that accepts every subcommand lists them all, whereas get_subcommands without a
  // filter lists only those the command line chose.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  return names;
}

/// The subcommand the command line chose, or `app` itself.
CLI::App* ChosenApp(CLI::App& app) {
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  // The last chosen subcommand is taken when several were parsed.
  return chosen.empty() ? &app : chosen.back();
}

std::string Hint(const std::string& nearest) {
  return nearest.empty() ? std::string() : "; did you mean " + nearest + "?";
}

std::string Join(const std::vector<std::string>& words, const char* last) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    // Join({"a", "b", "c"}, " or ") gives "a, b or c"; a single word stands alone and an empty
    // list gives "".
    text += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
  }
  return text;
}

}  // namespace

CLI::Validator WholeNumber(long low, long high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        // Reset first, because strtol sets errno only on overflow and would leave a stale ERANGE
        // in place.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // Refuses empty text, any text left after the digits ("12x", "1.5"), and values beyond
        // long. strtol itself accepts leading spaces and a sign, as in "+5".
        if (text.empty() || *end != '\0' || errno == ERANGE) {
          return "\"" + text + "\" is not a whole number";
        }
        if (value < low || value > high) {
          // A `high` of LONG_MAX is taken as no upper bound: WholeNumber(1, LONG_MAX) given "0"
          // says "must be at least 1 (not 0)".
          return RangeText(std::to_string(low), std::to_string(high), high == LONG_MAX) + " (not " +
                 text + ")";
        }
        return {};
      },
      "");
}

CLI::Validator DecimalNumber(double low, double high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // isfinite refuses "inf", "nan" and values that overflow to infinity. errno is not looked
        // at, so an underflow to a tiny value passes.
        if (text.empty() || *end != '\0' || !std::isfinite(value)) {
          return "\"" + text + "\" is not a number";
        }
        // Both ends are always shown, even for a huge `high`.
        if (value < low || value > high) {
          return RangeText(NumberText(low), NumberText(high), false) + " (not " + text + ")";
        }
        return {};
      },
      "");
}

CLI::Validator OneOf(std::vector<std::string> words) {
  return CLI::Validator(
      [words](std::string& text) -> std::string {
        for (const std::string& word : words) {
          if (text == word) return {};
        }
        // The words {"rtsp", "http"} given "htp" yield "must be rtsp or http (not "htp")",
        // followed by a hint only when NearestName returns a name.
        return "must be " + Join(words, " or ") + " (not \"" + text + "\")" +
               Hint(NearestName(text, words));
      },
      "");
}

void PlainHelp(CLI::App& app) {
  auto formatter = std::make_shared<CLI::Formatter>();
  formatter->label("OPTIONS", "options");
  formatter->label("SUBCOMMAND", "COMMAND");
  formatter->label("Subcommands", "Commands");
  formatter->label("Positionals", "Arguments");
  formatter->label("REQUIRED", "(required)");
  formatter->label("Usage", "Usage");
  formatter->column_width(28);
  app.formatter(formatter);
  // Renames only this app's options; each subcommand's own options are renamed by the recursion
  // below.
  for (CLI::Option* option : app.get_options()) {
    const std::string type = option->get_type_name();
    // CLI11's range texts ("INT in [0 - 16]"), not an optional value ("[FILE]").
    if (type == "INT" || type == "FLOAT" ||
        (type.find('[') != std::string::npos && type.front() != '[')) {
      option->type_name("N");
    } else if (type == "TEXT") {
      option->type_name("VALUE");
    }
  }
  for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    // Moves subcommands from CLI11's default group into the group labelled "Commands", matching
    // the renamed heading.
    if (sub->get_group() == "Subcommands") sub->group("Commands");
    PlainHelp(*sub);
  }
}

std::string PlainParseError(CLI::App& app, const CLI::ParseError& error, int argc,
                            const char* const* argv) {
  CLI::App* chosen = ChosenApp(app);
  // By type: CLI11 puts the program's name in some errors' names.
  const bool extras = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr;
  const bool required = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
  // Word scanning is used for extra words, and for a missing requirement when no subcommand was
  // chosen though the app has some, that is, when the command itself is missing.
  if (extras || (required && chosen == &app &&
                 !app.get_subcommands([](const CLI::App*) { return true; }).empty())) {
    // Name the first word that fits nowhere.
    const std::vector<std::string> options = OptionNames(chosen);
    const std::vector<std::string> commands = CommandNames(app);
    bool commandSeen = false;
    // Each option word is compared by the part before '=', so "--frames=3" is looked up as
    // "--frames". Only the first word not starting with '-' is checked against the commands; later
    // ones are not checked.
    for (int i = 1; i < argc; ++i) {
      const std::string word = argv[i];
      // A lone "-" is not taken as an option.
      if (word.size() > 1 && word[0] == '-') {
        const std::string name = word.substr(0, word.find('='));
        bool known = false;
        for (const std::string& option : options) known = known || option == name;
        if (!known) return "unknown option " + name + Hint(NearestName(name, options));
        continue;
      }
      if (!commands.empty() && !commandSeen) {
        bool known = false;
        for (const std::string& command : commands) known = known || command == word;
        if (!known) {
          return "unknown command " + word + Hint(NearestName(word, commands)) +
                 " (the commands: " + Join(commands, " and ") + ")";
        }
        commandSeen = true;
      }
    }
    if (extras) {
      // Words the program takes nowhere, as the parser lists them.
      const std::string text = error.what();
      // Keeps the part after the parser's first ": ", or the whole text when there is none.
      const size_t colon = text.find(": ");
      return "unexpected " + (colon == std::string::npos ? text : text.substr(colon + 2)) +
             " (options start with --; " + app.get_name() + " --help lists them)";
    }
    if (required) {
      return "give a command: " + Join(commands, " or ") + " (" + app.get_name() +
             " --help says what each does)";
    }
  }
  std::string text = error.what();
  if (required) {
    // "DIR is required" / "A subcommand is required"
    const std::string name = text.substr(0, text.find(" is required"));
    // Takes the text before " is required" and words "DIR" as a folder; every other name is passed
    // on as the parser wrote it.
    return "give " + (name == "DIR" ? std::string("the folder (DIR)") : name);
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const std::string name = text.substr(0, text.find(':'));
    return name + " needs a value";
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    const size_t at = text.find(" excludes ");
    if (at != std::string::npos) {
      // " excludes " is 10 characters long, so the rest is the second name: "--a excludes --b"
      // becomes "--a and --b cannot be given together".
      return text.substr(0, at) + " and " + text.substr(at + 10) + " cannot be given together";
    }
  }
  return text;  // the validators' own texts, "--frames: must be at least 1 (not 0)"
}

std::string VersionText(const std::string& tool, int generations) {
  std::string text = tool + " (Vessaro)\n";
  // With `generations` 1 only library 1 is listed, with 2 only library 2, and with any other value
  // both. The version macros are pasted in as string literals.
  if (generations != 2) text += "  generation 1 library  libvessaro1 " VESSARO1_VERSION "\n";
  if (generations != 1) text += "  generation 2 library  libvessaro2 " VESSARO2_VERSION "\n";
  const char* sdk = std::getenv("VESSARO_CARD_SDK");
  // An unset or empty variable is shown as "sim".
  text += std::string("  card SDK              ") + (sdk != nullptr && *sdk != '\0' ? sdk : "sim") +
          " (VESSARO_CARD_SDK; sim, the simulator, unless it says v4l2)";
  return text;
}

void AddVersion(CLI::App& app, int generations) {
  const std::string tool = app.get_name();
  // The tool's name and `generations` are captured by value, and the text is built only when
  // --version is given, so the variable is read at that moment.
  app.set_version_flag(
      "--version", [tool, generations] { return VersionText(tool, generations); },
      "Print the versions of the libraries and the card SDK in use, then exit");
}

int ParsePlainly(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                 std::ostream& err) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << '\n';
    return 0;
  } catch (const CLI::ParseError& error) {
    err << app.get_name() << ": " << PlainParseError(app, error, argc, argv) << "\nRun `"
        << app.get_name() << " --help` for the options.\n";
    // 2 marks a usage error, with the message written to `err`.
    return 2;
  }
  // -1 means that parsing succeeded and the caller should go on; 0 and 2 are exit codes.
  return -1;
}

}  // namespace vessaro::tools
