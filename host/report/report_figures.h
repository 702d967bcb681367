// What `kelp report` shows of its sweeps, as one JSON document that the page's script draws:
// per sweep its table figures and the sorted fuel and times of its solved runs (the cactus
// plots), and for the first sweep against each other one that shares instances with it, the
// fuel of each shared instance in both (the scatter plots).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/sweep/sweep_run.h"

namespace kelp_host::report {

struct NamedSweep {
  std::string name;  // the file it was read from
  std::vector<sweep::SweepRun> runs;
};

// Each sweep's "problems" say where its lines are not one whole sweep.
nlohmann::ordered_json report_figures(const std::vector<NamedSweep>& sweeps);

}  // namespace kelp_host::report
