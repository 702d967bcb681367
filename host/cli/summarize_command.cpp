/*
 * Runs the `summarize` subcommand, which adds the lines of all given files to one BenchSummary and
 * prints it in one of three views: the closing summary, a row per instance, or the run-length
 * distribution. Problems are asked for after printing, so lines that do not form one whole sweep
 * still give their figures along with exit status 1. With no runs at all nothing goes to standard
 * output.
 */
#include <iostream>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/exit_status.h"
#include "host/cli/failures.h"
#include "host/cli/input_file.h"
#include "host/cli/summary_format.h"
#include "host/sweep/bench_summary.h"
#include "host/sweep/sweep_lines.h"
#include "host/text/decimal.h"
#include "host/text/text_error.h"

namespace kelp_cli {

namespace {

// As for --timeout: beyond thirty years a limit is no limit.
constexpr double kMaxTimeLimit = 1e9;

// The separator goes in only once there is text before it, so {"a", "b"} with ", " gives "a, b"
// and an empty list gives an empty string. Empty parts at the start leave no separator behind.
std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// per_instance and run_lengths choose the view and cannot both be set, since the parser excludes
// the pair; `format` applies to all three views.
struct SummarizeCommandOptions {
  std::vector<std::string> files;
  SummaryFormatFlags format;
  std::string time_limit;
  bool time_limit_given = false;
  bool cpu_time = false;
  bool per_instance = false;
  bool run_lengths = false;
};

// The summary of the lines; when they are not one whole sweep (or no sweep at all), one line on
// standard error says why (NotSolved).
int run_summarize(const SummarizeCommandOptions& options) {
  kelp_host::sweep::BenchSummary summary;
  // The settings are made before the first run is added, so they hold for all of the runs.
  summary.set_par2_on_cpu_time(options.cpu_time);
  // Labels are asked for only by the views that name instances and by JSON; the plain text summary
  // does without them.
  summary.set_instance_labels(options.per_instance || options.run_lengths || options.format.json);
  // Decided by the flag and not by the text, so an explicitly empty --time-limit reaches the
  // parser instead of passing for an absent one.
  if (options.time_limit_given) {
    summary.set_time_limit(kelp_host::text::parse_seconds_option("--time-limit", options.time_limit, kMaxTimeLimit));
  }
  // All files share one summary, because they are taken as shards of the same sweep; `report`, in
  // contrast, starts a new sweep for each file. A run found in two files is therefore a duplicate
  // within the sweep.
  for (const std::string& file : options.files) {
    kelp_host::sweep::LineStream lines = open_input_lines(file, "summarize");
    kelp_host::sweep::for_each_sweep_run(lines, [&](const kelp_host::sweep::SweepRun& run) { summary.add(run); });
  }
  // Tested over all files together: an empty shard beside a filled one does not end here.
  if (summary.runs() == 0) {
    std::cerr << "kelp: error: no lines of `kelp bench` in " << kelp_host::text::escaped(join(options.files, ", "))
              << "\n";
    throw NotSolved("");
  }
  if (options.per_instance) {
    summary.print_per_instance(std::cout, options.format.format());
  } else if (options.run_lengths) {
    summary.print_run_lengths(std::cout, options.format.format());
  } else {
    summary.print(std::cout, options.format.format());
  }
  // Sends the figures out before the error line, so the two keep their order when both streams go
  // to the same place.
  std::cout.flush();
  // The whole-sweep check needs the runs of every file, so it cannot be made while reading.
  // Several problems are joined into one line: two of them read "first; second".
  std::vector<std::string> problems = summary.problems();
  if (!problems.empty()) {
    std::cerr << "kelp: error: not one whole sweep: " << kelp_host::text::escaped(join(problems, "; ")) << "\n";
    throw NotSolved("");
  }
  return kExitSuccess;
}

}  // namespace

// The callback's shared_ptr keeps the options alive for CLI11, which writes them after this
// function returns. `status` is set only when run_summarize returns; on a throw it keeps its
// value.
void add_summarize_command(CLI::App& app, int& status) {
  auto options = std::make_shared<SummarizeCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "summarize",
      "Print the closing summary of `kelp bench` for JSON lines it wrote, e.g. the merged lines of several shards, "
      "and check that they form one whole sweep: an instance run twice, runs missing from the sweep the lines name, "
      "lines outside it, lines of different sweeps or no lines at all are reported in one line on standard error. "
      "Exit status 0, 1 when the lines are not one whole sweep (the summary is printed all the same), 2 bad input");
  command->add_option("FILES", options->files, "JSON lines files of `kelp bench` ('-' = standard input)")
      ->type_name("FILE")
      ->required();
  command
      ->add_option("--time-limit", options->time_limit,
                   "Time limit for PAR-2, in seconds (default: the sweep's --timeout, else the limit the plugin "
                   "declares in its help text, a line 'time limit: N s', else 30, the runner's own deadline without "
                   "--timeout). A solved run slower than the limit is unsolved for PAR-2 and counted apart")
      ->type_name("SECONDS");
  command->add_flag("--cpu-time", options->cpu_time,
                    "PAR-2 in each run's CPU time (cpu_seconds) instead of the call's elapsed time; a line without "
                    "it counts as not solved in time");
  auto* per_instance = command->add_flag(
      "--per-instance", options->per_instance,
      "Print a row per instance instead: its runs (one per seed index for files run on --seeds), solved runs, "
      "success rate, and the quartiles of fuel and of time to solve over its runs, a run not solved counting as "
      "longer than any ('-', or empty in CSV: not reached)");
  auto* run_lengths = command->add_flag(
      "--run-lengths", options->run_lengths,
      "Print the run-length distribution in fuel instead: the empirical CDF of fuel to solve, pooled over all runs and "
      "per instance, a point per fuel figure with the share of runs solved within it (runs not solved are censored at "
      "the budget, so the CDF ends at the success rate); CSV (scope,instance,fuel,share) unless --json");
  // Makes the parse fail when both views are asked for, so the order of the tests in run_summarize
  // does not matter.
  per_instance->excludes(run_lengths);
  add_summary_format_flags(*command, options->format);
  command->callback([options, command, &status] {
    // Must be set before run_summarize, which leaves BenchSummary to its own choice of limit when
    // this is false.
    options->time_limit_given = command->count("--time-limit") != 0;
    status = run_summarize(*options);
  });
}

}  // namespace kelp_cli
