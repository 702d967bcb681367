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
#include "host/text/text_error.h"

namespace kelp_cli {

namespace {

struct ReportCommandOptions {
  std::vector<std::string> files;
  std::string out;
  std::string chart_js;
};

int run_report(const ReportCommandOptions& options) {
  std::string library = kelp_host::report::load_chart_library(options.chart_js);
  std::vector<kelp_host::report::NamedSweep> sweeps;
  for (const std::string& file : options.files) {
    kelp_host::report::NamedSweep sweep{file, kelp_host::sweep::read_sweep_lines(read_input(file, "report"), file)};
    if (sweep.runs.empty()) throw BadInput(file + ": no lines of `kelp bench`");
    sweeps.push_back(std::move(sweep));
  }
  AtomicFile out(options.out);
  nlohmann::ordered_json figures = kelp_host::report::report_figures(sweeps);
  out.commit(kelp_host::report::report_html(figures, library));
  bool whole = true;
  // One line per sweep that is not whole; the page shows the same.
  for (const auto& sweep : figures["sweeps"]) {
    std::string problems;
    for (const auto& problem : sweep["problems"])
      problems += (problems.empty() ? "" : "; ") + problem.get<std::string>();
    if (problems.empty()) continue;
    std::cerr << "kelp: error: "
              << kelp_host::text::escaped(sweep["name"].get<std::string>() + ": not one whole sweep: " + problems)
              << "\n";
    whole = false;
  }
  if (!whole) throw NotSolved("");
  return kExitSuccess;
}

}  // namespace

void add_report_command(CLI::App& app, int& status) {
  auto options = std::make_shared<ReportCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "report",
      "Write one self-contained HTML page over the JSON lines of one or more sweeps of `kelp bench`, one sweep per "
      "file: a table of the sweeps and one of each sweep's outcomes, the instances solved against fuel and against "
      "time (one line per sweep), and the fuel per instance of the first sweep against each other one that shares "
      "instances with it. The page draws its plots with Chart.js, which it carries inline, so it opens without a "
      "network. Exit status 0, 1 when a file's lines are not one whole sweep (the page is written all the same, and "
      "says so) or the charting library cannot be read, 2 bad input");
  command
      ->add_option("SWEEPS", options->files, "JSON lines files of `kelp bench`, one sweep each ('-' = standard input)")
      ->type_name("FILE")
      ->required();
  command->add_option("-o,--out", options->out, "The HTML file to write (replaced whole or not at all)")
      ->type_name("FILE.html")
      ->required();
  command
      ->add_option("--chart-js", options->chart_js,
                   std::string("Chart.js's self-contained build to inline (default: $KELP_CHART_JS, else ") +
                       kelp_host::report::kDebianChartLibrary + ", from Debian's libjs-chart.js)")
      ->type_name("FILE");
  command->callback([options, &status] { status = run_report(*options); });
}

}  // namespace kelp_cli
