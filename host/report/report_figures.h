// What `kelp report` shows of its sweeps, as one JSON document that the page's script draws:
// per sweep its table figures and its share of the virtual best solver; per instance (an
// instance is a generated seed, or a file, whose runs on several seeds it gathers) and per
// sweep its outcome, fuel and time, or for repeated runs the success rate and median fuel and
// time to solve, with the run-length distribution; and the virtual best solver, per instance
// the best of the sweeps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/sweep/sweep_run.h"

namespace kelp_host::report {

struct NamedSweep {
  std::string name;   // the file it was read from
  std::string label;  // --label, or "" for the file's name without .jsonl
  std::vector<sweep::SweepRun> runs;
};

struct ReportOptions {
  std::string title;                 // "" for "Sweep report"
  std::optional<double> time_limit;  // --time-limit for PAR-2, else each sweep's own
};

// Each sweep's "problems" say where its lines are not one whole sweep.
nlohmann::ordered_json report_figures(const std::vector<NamedSweep>& sweeps, const ReportOptions& options = {});

}  // namespace kelp_host::report
