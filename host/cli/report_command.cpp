/*
 * Runs the `report` subcommand, which turns one or more sweep files into a single HTML page.
 * run_report checks the options, loads the page's libraries, feeds each file into one
 * ReportFigures as a sweep of its own, writes the page, and only then looks at whether each sweep
 * was whole. An incomplete sweep therefore costs the exit status but not the page. Bad input ends
 * the command before the output file is opened.
 */
#include <iostream>
#include <memory>

#include "host/cli/atomic_file.h"
#include "host/cli/commands.h"
#include "host/cli/failures.h"
#include "host/cli/input_file.h"
#include "host/report/chart_library.h"
#include "host/report/report_figures.h"
#include "host/report/report_html.h"
#include "host/sweep/sweep_lines.h"
#include "host/text/decimal.h"
#include "host/text/text_error.h"

namespace kelp_cli {

namespace {

// As for summarize --time-limit: beyond thirty years a limit is no limit.
constexpr double kMaxTimeLimit = 1e9;

// `labels` pairs with `files` by position and may be shorter. `time_limit` stays text so that an
// empty string can mean each sweep's own limit.
struct ReportCommandOptions {
  std::vector<std::string> files;
  std::string out;
  std::string chart_js;
  std::vector<std::string> labels;
  std::string title;
  std::string time_limit;
};

// For example, with three sweeps of which one lacks runs, the page is written with all three,
// standard error gets one line, and NotSolved gives exit status 1.
int run_report(const ReportCommandOptions& options) {
  // Too many labels are refused because the surplus would belong to no file. Too few are fine: one
  // label for three files names the first, and the other two get an empty label.
  if (options.labels.size() > options.files.size()) {
    throw BadInput("--label is given " + std::to_string(options.labels.size()) + " times for " +
                   std::to_string(options.files.size()) + " sweep(s): at most one per sweep, in their order");
  }
  kelp_host::report::ReportOptions report;
  report.title = options.title;
  if (!options.time_limit.empty()) {
    report.time_limit = kelp_host::text::parse_seconds_option("--time-limit", options.time_limit, kMaxTimeLimit);
  }
  // Loaded before any sweep is read, so a library that cannot be read fails before the work of
  // going through the files.
  kelp_host::report::PageLibraries libraries = kelp_host::report::load_page_libraries(options.chart_js);
  kelp_host::report::ReportFigures figures(report);
  for (size_t k = 0; k < options.files.size(); ++k) {
    const std::string& file = options.files[k];
    // Opens the sweep that the add() calls below belong to, so it must come before the file's runs
    // are fed in.
    figures.begin_sweep(file, k < options.labels.size() ? options.labels[k] : "");
    kelp_host::sweep::LineStream lines = open_input_lines(file, "report");
    // Runs are handed on one at a time, so this function does not hold a file's lines itself.
    kelp_host::sweep::for_each_sweep_run(lines, [&](const kelp_host::sweep::SweepRun& run) { figures.add(run); });
    if (figures.runs() == 0) throw BadInput(file + ": no lines of `kelp bench`");
  }
  // Opened only after all sweeps were read, so an unreadable file or a bad line leaves an existing
  // page alone.
  AtomicFile out(options.out);
  // The page goes out part by part through the callback. Until commit() the target is not
  // replaced, so an exception in between does not leave half a page there.
  kelp_host::report::write_report_html(figures, libraries, [&](std::string_view part) { out.write(part); });
  out.commit();
  bool whole = true;
  // One line per sweep that is not whole; the page shows the same.
  for (const auto& sweep : figures.tables()["sweeps"]) {
    std::string problems;
    // Joins the problems with "; ", so a sweep with two of them still takes one line.
    for (const auto& problem : sweep["problems"])
      problems += (problems.empty() ? "" : "; ") + problem.get<std::string>();
    if (problems.empty()) continue;
    std::cerr << "kelp: error: "
              << kelp_host::text::escaped(sweep["name"].get<std::string>() + ": not one whole sweep: " + problems)
              << "\n";
    // Only noted here; throwing at once would hide the problems of the sweeps that follow.
    whole = false;
  }
  if (!whole) throw NotSolved("");
  return kExitSuccess;
}

}  // namespace

// The options live in a shared_ptr because CLI11 fills them, and the callback reads them, after
// this function has returned.
void add_report_command(CLI::App& app, int& status) {
  auto options = std::make_shared<ReportCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "report",
      "Write one self-contained HTML page over the JSON lines of one or more sweeps of `kelp bench`, one sweep per "
      "file: a table of the sweeps with the virtual best solver (per instance the best of them) and each sweep's "
      "share of it, each sweep's outcomes, a per-instance table that sorts by any column, filters by outcome, name and "
      "numeric range and downloads what it shows as CSV, the instances solved against fuel and against time (log or "
      "linear), the fuel per instance of two sweeps the reader picks, and for runs repeated on seeds the run-length "
      "distributions. The page carries Chart.js, jQuery and DataTables inline, so it opens without a network. Exit "
      "status 0, 1 when a file's lines are not one whole sweep (the page is written all the same, and says so) or a "
      "library cannot be read, 2 bad input");
  command
      ->add_option("SWEEPS", options->files, "JSON lines files of `kelp bench`, one sweep each ('-' = standard input)")
      ->type_name("FILE")
      ->required();
  command->add_option("-o,--out", options->out, "The HTML file to write (replaced whole or not at all)")
      ->type_name("FILE.html")
      ->required();
  // Without the option the path stays empty and load_page_libraries picks the default.
  command
      ->add_option("--chart-js", options->chart_js,
                   std::string("Chart.js's self-contained build to inline (default: $KELP_CHART_JS, else ") +
                       kelp_host::report::kDebianChartLibrary + ", from Debian's libjs-chart.js)")
      ->type_name("FILE");
  // Without allow_extra_args(false) a vector option takes every value that follows it: in `--label
  // A a.jsonl b.jsonl` the two files would become labels and no sweep would be left.
  command
      ->add_option("--label", options->labels,
                   "A name for each sweep, in the order of SWEEPS (default: its file's "
                   "name without .jsonl)")
      ->type_name("NAME")
      ->allow_extra_args(false);
  command->add_option("--title", options->title, "The page's title (default: Sweep report)")->type_name("TEXT");
  command
      ->add_option("--time-limit", options->time_limit,
                   "Time limit for PAR-2, in seconds, for every sweep (default: each sweep's own, as summarize takes "
                   "it)")
      ->type_name("SECONDS");
  command->callback([options, &status] { status = run_report(*options); });
}

}  // namespace kelp_cli
