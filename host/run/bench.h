// A sweep of runs over a range of seed indices, several workers at once, one JSON line per
// run. Seed i is i as a 64-bit little-endian integer in bytes 0-7, zeros after. Sharding
// (indices with i mod N = K) lets a scheduler spread one sweep over many machines; every
// line except its timings depends only on the seed, so shards merge into the unsharded run.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "host/run/bench_summary.h"
#include "host/run/plugin_call.h"
#include "host/text/track_text.h"

namespace kelp_host::run {

struct BenchOptions {
  CallOptions call;
  text::TrackValues track;
  uint64_t first = 0;  // seed indices [first, last)
  uint64_t last = 0;
  uint64_t jobs = 1;
  uint64_t shard_index = 0;
  uint64_t shard_count = 1;
  // Each run in a process of its own, instead of one process making call after call.
  bool fresh_worker_per_run = false;
};

Seed bench_seed(uint64_t index);

// The sweep broke off: a worker process ended or stopped answering (not the input's fault).
class BenchFailure : public std::runtime_error {
 public:
  explicit BenchFailure(const std::string& message) : std::runtime_error(message) {}
};

// Runs the sweep; `progress` gets the progress display (updated in place when `progress_tty`).
// Returns the lines, ordered by seed index, each ending in '\n', and fills `summary`.
// Throws std::runtime_error when the sweep cannot be carried out (plugin does not load, the
// track is refused, a worker fails).
std::string run_bench(const BenchOptions& options, std::ostream& progress, bool progress_tty, BenchSummary& summary);

}  // namespace kelp_host::run
