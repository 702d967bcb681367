// A sweep: every run of a SweepPlan's shard, several workers at once, one JSON line per run.
// Every line except its timings depends only on its instance, so shards merge into the
// unsharded run, and a sweep stopped midway and resumed gives the lines it would have given.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "host/call/plugin_call.h"
#include "host/sweep/bench_failure.h"
#include "host/sweep/bench_progress.h"
#include "host/sweep/bench_summary.h"
#include "host/sweep/line_sink.h"
#include "host/sweep/sweep_plan.h"

namespace kelp_host::sweep {

struct BenchOptions {
  call::CallOptions call;
  // The "sweep" field of every line. Made null by the value-type constructor, which is not
  // noexcept: the default one is but calls it, and would make BenchOptions() promise the same.
  nlohmann::ordered_json sweep{nlohmann::ordered_json::value_t::null};
  uint64_t jobs = 1;
  // Each run in a process of its own, instead of one process making call after call.
  bool fresh_worker_per_run = false;
  // The plugin's help as already probed (call_help with these options), so that a sweep loads
  // its plugin for the probe once; null: run_bench probes it itself.
  const call::CallRecord* help_probe = nullptr;
};

struct BenchEnd {
  uint64_t done = 0;   // runs of the shard whose lines are in the sink, kept ones included
  uint64_t total = 0;  // runs of the shard
  int signal = 0;      // what stopped the sweep early, 0 when it ran to the end
};

// Runs what `sink` lacks of the shard, handing each finished line to it as it comes, and fills
// `summary` (which the caller has given the kept lines). A byte readable on `stop_fd` (when
// >= 0) stops it: no more runs are handed out, the workers are ended, and the signal the byte
// names is returned. Throws std::runtime_error when the sweep cannot be carried out (the
// plugin does not load, an instance is refused), BenchFailure when it broke off.
BenchEnd run_bench(const BenchOptions& options, const SweepPlan& plan, LineSink& sink, BenchProgress& progress,
                   BenchSummary& summary, int stop_fd = -1);

}  // namespace kelp_host::sweep
