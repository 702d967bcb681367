// Reading the JSON lines of a sweep from a file's text: one run per non-empty line.
#pragma once

#include <string>
#include <vector>

#include "host/sweep/sweep_run.h"

namespace kelp_host::sweep {

// Throws text::TextError naming `source` and the line that is not a line of `kelp bench`.
std::vector<SweepRun> read_sweep_lines(const std::string& text, const std::string& source);

}  // namespace kelp_host::sweep
