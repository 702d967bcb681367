/*
 * Rewrites a CLI11 parse error as one sentence that starts from the command and ends by pointing
 * to its help. The arguments are scanned first for an option the command does not know, which is
 * answered with the nearest known name by edit distance. Only when none is found does the error's
 * own class or message decide the wording, and an unrecognised message passes through behind the
 * command's name.
 */
#include "host/cli/parse_error_text.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "host/cli/commands.h"

namespace kelp_cli {

namespace {

// Levenshtein distance in a single row: after pass i, row[j] is the cost of turning the first i
// characters of `a` into the first j of `b`. "--fule" against "--fuel" gives 2, as a swap counts
// as two edits.
size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten: it is the diagonal neighbour of the next column.
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string command_name(const CLI::App& command) {
  return command.get_parent() == nullptr ? "kelp" : "kelp " + command.get_name();
}

std::string see_help(const CLI::App& command) { return " (see " + command_name(command) + " --help)"; }

// CLI11 names its errors by class; the message after the class's fixed words is what varies.
std::string after(const std::string& text, const std::string& prefix) {
  // Text without the prefix comes back unchanged, so calls can be nested to try several prefixes.
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

}  // namespace

std::string nearest_option(const CLI::App& command, const std::string& word) {
  std::string flag = word.substr(0, word.find('='));
  std::string best;
  // With no options to compare, this stays at its maximum, fails the limit below and yields "".
  size_t best_distance = SIZE_MAX;
  for (const CLI::Option* option : command.get_options()) {
    std::vector<std::string> names;
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : names) {
      size_t distance = edit_distance(flag, name);
      // Strictly less, so on a tie the option registered first wins.
      if (distance < best_distance) {
        best_distance = distance;
        best = name;
      }
    }
  }
  // Beyond a third of the word, a "suggestion" is a guess.
  return best_distance <= std::max<size_t>(2, flag.size() / 3) ? best : "";
}

namespace {

std::string unknown_option_text(const CLI::App& command, const std::string& option) {
  std::string near = nearest_option(command, option);
  return command_name(command) + ": unknown option '" + option + "'" +
         (near.empty() ? "" : "; did you mean '" + near + "'?") + see_help(command);
}

}  // namespace

std::string parse_error_text(const CLI::ParseError& error, const CLI::App& command,
                             const std::vector<std::string>& args) {
  const std::string what = error.what();
  const std::string name = command_name(command);
  for (const std::string& arg : args) {
    if (arg == "--") break;
    // A lone "-" (standard input) and a negative number such as "-5" are not options. The cast
    // matters because isalpha is undefined for negative char values.
    bool option =
        arg.size() > 1 && arg[0] == '-' && (arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1])) != 0);
    // Cut at '=' so that "--fuel=5" is looked up as "--fuel".
    if (option && command.get_option_no_throw(arg.substr(0, arg.find('='))) == nullptr)
      return unknown_option_text(command, arg.substr(0, arg.find('=')));
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // Unknown options are named above: what is left over is a positional argument.
    std::string extras =
        after(after(what, "The following arguments were not expected: "), "The following argument was not expected: ");
    // Names the first leftover only; without a space, find returns npos and the whole text is
    // kept.
    return name + ": unexpected argument '" + extras.substr(0, extras.find(' ')) + "'" + see_help(command);
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // "--fuel: At Most 1 required but received 2".
    const std::string marker = ": At Most 1 required but received ";
    size_t at = what.find(marker);
    if (at != std::string::npos) {
      // The example above becomes "--fuel is given 2 times; it takes one value".
      return name + ": " + what.substr(0, at) + " is given " + what.substr(at + marker.size()) +
             " times; it takes one value" + see_help(command);
    }
    return name + ": " + what + see_help(command);
  }
  // Matched by text, since CLI11 uses the same error class for a missing required option.
  if (what == "A subcommand is required") {
    return std::string("no subcommand given: expected one of ") + kSubcommands + see_help(command);
  }
  return name + ": " + what + see_help(command);
}

}  // namespace kelp_cli
