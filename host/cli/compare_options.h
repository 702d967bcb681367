// The options of an exact comparison, shared by `kelp compare` and `kelp bench --check`, and
// the comparison of a finished sweep with its baseline.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/compare/sweep_comparison.h"

namespace kelp_cli {

struct CompareFlags {
  std::string tolerance = "0";
  std::string fail_on = "answers,fuel";
  size_t worst = 10;
};

void add_compare_flags(CLI::App& command, CompareFlags& flags);
// Throws BadInput for a flag that does not parse.
kelp_host::compare::CompareOptions compare_options(const CompareFlags& flags);

// Before a sweep that --check is to judge: throws BadInput for flags that do not parse or a
// BASE that cannot be opened, so that neither is found only once the sweep is done.
void prepare_check(const std::string& base, const CompareFlags& flags);

// `kelp bench --check BASE`: the sweep's lines in `sweep` against BASE, the table on standard
// output. Returns 0, or throws NotSolved when the comparison fails.
int check_sweep(const std::string& base, const std::string& sweep, const CompareFlags& flags);

}  // namespace kelp_cli
