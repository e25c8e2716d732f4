// SPDX-License-Identifier: LGPL-2.1-or-later
// Command lines that speak plainly: value checks whose messages say what is
// wrong ("must be at least 1", "is not a number"), parse errors turned into
// one sentence with a "did you mean" where one fits, and help without the
// parser's type names and ranges. Shared by the command-line tools; CLI11
// underneath. Thread: the tool's main thread.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace vessaro::tools {

/// A whole number from `low` to `high`; "is not a whole number", "must be at
/// least N", "must be N to M" otherwise.
CLI::Validator WholeNumber(long low, long high);

/// A decimal number from `low` to `high`.
CLI::Validator DecimalNumber(double low, double high);

/// One of `words`; "must be a or b (did you mean a?)" otherwise.
CLI::Validator OneOf(std::vector<std::string> words);

/// Leaves CLI11's type names ("TEXT", "INT:INT in [1 - 4]") and its headings in
/// capitals out of `app`'s help; call after every option is added (it walks
/// the subcommands too).
void PlainHelp(CLI::App& app);

/// One sentence for `error`, thrown by `app.parse(argc, argv)`: an unknown
/// option or command with the nearest known one, a missing value or folder,
/// options that exclude each other, or the validators' own texts.
std::string PlainParseError(CLI::App& app, const CLI::ParseError& error, int argc,
                            const char* const* argv);

/// The text of `--version` for `tool`: the tool's name, the versions of the
/// generation libraries it uses (`generations` 1, 2, or 0 for both) and the
/// card SDK a capture object would load (VESSARO_CARD_SDK, sim by default).
std::string VersionText(const std::string& tool, int generations);

/// Adds --version to `app`, printing VersionText.
void AddVersion(CLI::App& app, int generations);

/// Parses, printing help on `out` or the plain error with "Run `TOOL --help`"
/// on `err`. -1 to go on, else the exit code: 0 after --help or --version, 2
/// after an error.
int ParsePlainly(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                 std::ostream& err);

}  // namespace vessaro::tools
