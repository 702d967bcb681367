// One sweep's file from the files of its shards: their lines checked to be one whole sweep
// (as `kelp summarize` checks them, each line naming that sweep) and put in sweep order, each
// line's text as its shard holds it, so that the merge equals the unsharded run's file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/sweep/line_stream.h"
#include "host/sweep/sweep_run.h"

namespace kelp_host::sweep {

// A run's place in its sweep, as the runner numbers them: nullopt when the line's fields do
// not name one of the sweep's runs.
std::optional<uint64_t> place_in_sweep(const SweepDescription& sweep, const SweepRun& run);

// A shard is read twice, once to check and place its lines, once to copy them: `open` gives a
// new stream over it from its start each time.
struct ShardSource {
  std::string name;  // for messages
  std::function<LineStream()> open;
};

struct MergedSweep {
  uint64_t runs = 0;
  std::vector<std::string> problems;  // empty when the shards are one whole sweep
};

// Checks the shards and, only when they are one whole sweep, hands `write` their lines in
// sweep order, each with its newline. What it keeps is 16 bytes a line and one line a shard
// (a shard whose lines are not in sweep order, as the runner writes them, is held whole).
// Throws text::TextError for a line that is not one of `kelp bench`, BadInput for a shard that
// changed between the two readings.
MergedSweep merge_shards(const std::vector<ShardSource>& shards, const std::function<void(std::string_view)>& write);

}  // namespace kelp_host::sweep
