// `kelp bench` as a whole: the sweep its options describe, run to its end or to a stop signal,
// its lines kept in order and its summary printed. The command line only binds the options.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/call/call_record.h"
#include "host/sweep/bench_summary.h"

namespace kelp_host::sweep {

struct SweepRequest {
  call::CallOptions call;
  // Over seeds: the tracks' texts and the seed indices [first, last); over files: the paths.
  std::vector<std::string> tracks;
  std::string seeds;  // "A..B"
  std::vector<std::string> instances;
  std::string shard = "0/1";  // "K/N"
  uint64_t jobs = 1;
  bool fresh_worker_per_run = false;
  std::string out;  // "" for standard output
  bool resume = false;
  SummaryFormat summary_format = SummaryFormat::kText;
};

// Runs the sweep; `out` takes the lines (without --out) or the summary (with it), `err` the
// progress. Returns 0, or 128 + the signal that stopped it with its finished lines kept. Throws
// BadInput for options, files or a plugin that cannot serve, SystemFailure when it broke off.
int run_sweep_command(const SweepRequest& request, std::ostream& out, std::ostream& err);

}  // namespace kelp_host::sweep
