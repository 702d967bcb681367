// One sweep's file from the files of its shards: their lines checked to be one whole sweep
// (as `kelp summarize` checks them, each line naming that sweep) and put in sweep order, each
// line's text as its shard holds it, so that the merge equals the unsharded run's file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/sweep/sweep_run.h"

namespace kelp_host::sweep {

// A run's place in its sweep, as the runner numbers them: nullopt when the line's fields do
// not name one of the sweep's runs.
std::optional<uint64_t> place_in_sweep(const SweepDescription& sweep, const SweepRun& run);

struct ShardText {
  std::string name;  // for messages
  std::string text;
};

struct MergedSweep {
  std::string lines;  // the ordered lines, each ending in a newline
  uint64_t runs = 0;
  std::vector<std::string> problems;  // empty when the shards are one whole sweep
};

// Throws text::TextError for a line that is not one of `kelp bench`.
MergedSweep merge_shards(const std::vector<ShardText>& shards);

}  // namespace kelp_host::sweep
