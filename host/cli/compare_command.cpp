/*
 * Compares two sweeps, both for the compare subcommand and for the --check flag of bench. The two
 * commands register the same flags through add_compare_flags(), and compare_options() turns the
 * raw values into checked options, with BadInput for a wrong one. run_compare() then writes the
 * comparison to standard output, and its result becomes either a success status or a NotSolved
 * exception. Bench calls prepare_check() before its sweep and check_sweep() after it.
 */
#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/compare_options.h"
#include "host/cli/exit_status.h"
#include "host/cli/failures.h"
#include "host/compare/compare_sweeps.h"
#include "host/compare/line_reader.h"
#include "host/text/text_error.h"

namespace kelp_cli {

namespace {

struct CompareCommandOptions {
  std::string base;
  std::string now;
  CompareFlags flags;
  bool json = false;
  bool csv = false;
};

// "a.jsonl,b.jsonl": the files of one side (shards).
std::vector<std::string> side_files(const std::string& text) {
  std::vector<std::string> files;
  // Empty pieces are skipped: "a,,b" gives a at 0, nothing at 2 and b at 3, and start then becomes
  // 5, past the size of 4, which ends the loop. A file whose name contains a comma can't be named
  // here.
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find(',', start), text.size());
    if (end > start) files.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Reached for an empty text and for one made of commas alone.
  if (files.empty()) throw BadInput("expected a sweep file (or files, ',' between them), got '" + text + "'");
  return files;
}

double parse_tolerance(const std::string& text) {
  double value = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use, so "5%" yields 5 with end on the percent
  // sign and is refused by the second test. It also accepts "inf" and "nan", which isfinite()
  // turns away.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
    throw BadInput("invalid --tolerance '" + text + "': expected a percentage of a run's fuel, 0 or more");
  }
  return value;
}

// The comparison on standard output; exit status 1 (NotSolved) when it fails.
int run_compare_command(const CompareCommandOptions& options) {
  if (options.json && options.csv) throw BadInput("--json and --csv are two forms of one output: give one");
  auto format = options.json  ? kelp_host::compare::CompareFormat::kJson
                : options.csv ? kelp_host::compare::CompareFormat::kCsv
                              : kelp_host::compare::CompareFormat::kText;
  auto result = kelp_host::compare::run_compare(side_files(options.base), side_files(options.now),
                                                compare_options(options.flags), format, std::cout);
  if (!result.failed()) return kExitSuccess;
  // Flushed before the throw so that the output comes ahead of a verdict on standard error when
  // both go to one terminal.
  std::cout.flush();
  // The table ends in its verdict; the other forms get it on standard error.
  throw NotSolved(format == kelp_host::compare::CompareFormat::kText ? "" : kelp_host::compare::verdict(result));
}

}  // namespace

void add_compare_flags(CLI::App& command, CompareFlags& flags) {
  // The defaults in these help texts are written by hand, while the values used are those
  // CompareFlags starts with; a change to one needs the other changed too.
  command
      .add_option("--tolerance", flags.tolerance,
                  "Percent of a run's fuel that it may rise by before that is a regression (default 0: any rise)")
      ->type_name("P");
  command
      .add_option("--fail-on", flags.fail_on,
                  "The changes that fail the comparison, ',' between them: answers (a run solved before and not now, "
                  "or another outcome), fuel (a rise beyond --tolerance), signature (any change), memory (a higher "
                  "peak), or none (default: answers,fuel)")
      ->type_name("KINDS");
  command.add_option("--worst", flags.worst, "Cases listed per kind of change (default 10)")->type_name("N");
}

// Parsing happens here and not while the flags are read, so both commands give the same messages.
// The invalid_argument of parse_gates() is rethrown as BadInput with the flag's name added, which
// makes it exit status 2.
kelp_host::compare::CompareOptions compare_options(const CompareFlags& flags) {
  kelp_host::compare::CompareOptions options;
  options.tolerance_percent = parse_tolerance(flags.tolerance);
  try {
    options.fail_on = kelp_host::compare::parse_gates(flags.fail_on);
  } catch (const std::invalid_argument& error) {
    throw BadInput("invalid --fail-on '" + flags.fail_on + "': " + error.what());
  }
  options.worst = flags.worst;
  return options;
}

// Both results are thrown away; only the exceptions matter. Each baseline file gets a LineReader
// built on it, so one that the constructor refuses stops bench before its sweep.
void prepare_check(const std::string& base, const CompareFlags& flags) {
  (void)compare_options(flags);
  for (const std::string& file : side_files(base)) (void)kelp_host::compare::LineReader(file);
}

// The baseline may be several shards and is split at commas, but the sweep is passed as one path,
// so a comma in the --out name does no harm here.
int check_sweep(const std::string& base, const std::string& sweep, const CompareFlags& flags) {
  std::cout << "\ncompared with " << kelp_host::text::escaped_text(base) << "\n";
  auto result = kelp_host::compare::run_compare(side_files(base), {sweep}, compare_options(flags),
                                                kelp_host::compare::CompareFormat::kText, std::cout);
  if (!result.failed()) return kExitSuccess;
  throw NotSolved("");
}

void add_compare_command(CLI::App& app, int& status) {
  auto options = std::make_shared<CompareCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "compare",
      "Compare two sweeps run by run, exactly: runs pair by what they ran (the instance's content hash or seed "
      "and track, the seed, the fuel budget, the hyperparameters), never by line position. Prints the runs "
      "matched and on one side only; answers lost and gained, other outcome changes, fuel up / down / same, "
      "signature and memory peak changes, each with its worst cases; fuel totals over the runs both solved and "
      "PAR-2 on both sides. Exit status 0 nothing beyond the tolerance, 1 a change that --fail-on chose beyond "
      "it (or runs on one side only), 2 bad input");
  // Positional arguments are filled in the order they are added, so BASE must be registered before
  // NEW; swapped, each rise would be judged as a fall.
  command
      ->add_option("BASE", options->base,
                   "The baseline's JSON lines of `kelp bench` (shards: files with ',' between them)")
      ->type_name("FILE")
      ->required();
  command->add_option("NEW", options->now, "The lines to judge against it (shards: files with ',' between them)")
      ->type_name("FILE")
      ->required();
  add_compare_flags(*command, options->flags);
  command->add_flag("--json", options->json,
                    "One JSON object: every matched pair in \"pairs\" (run, base and new figures, fuel delta and "
                    "ratio, changes), then \"summary\"");
  command->add_flag("--csv", options->csv, "CSV, a row per matched pair");
  // The options are captured by shared pointer because parsing fills them after this function
  // returns. When the comparison fails, the exception leaves status unassigned.
  command->callback([options, &status] { status = run_compare_command(*options); });
}

}  // namespace kelp_cli
