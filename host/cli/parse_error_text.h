// CLI11's parse errors in kelp's own words: what was wrong, the nearest valid option for a
// misspelt one, and the help to read (`kelp SUBCOMMAND --help`).
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace kelp_cli {

// `command` is the subcommand the user named (or the application itself), `args` what followed
// its name. An unknown option among them is named first: CLI11 may report a required option
// missing when it was only misspelt.
std::string parse_error_text(const CLI::ParseError& error, const CLI::App& command,
                             const std::vector<std::string>& args);

// The option of `command` nearest to `word` by edit distance, or "" when none is near.
std::string nearest_option(const CLI::App& command, const std::string& word);

}  // namespace kelp_cli
