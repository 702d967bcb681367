// What a sweep was, recorded in every line that `kelp bench` writes (the field "sweep"), so
// that lines read back later, merged from shards or not, can be checked to form one whole
// sweep and compared with another one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelp_host::sweep {

struct SweepDescription {
  std::string plugin;                      // the plugin's path as given
  std::string track;                       // the track's text form
  uint64_t first = 0;                      // seed indices [first, last)
  uint64_t last = 0;
  uint64_t shard_index = 0;                // this line's shard K of N
  uint64_t shard_count = 1;
  uint64_t runs = 0;                       // the runs of that shard
  std::optional<double> timeout_seconds;   // the runner's --timeout, when one was given

  // Same sweep, whichever shard: everything but the shard index and its run count.
  [[nodiscard]] bool same_sweep(const SweepDescription& other) const;
  // Runs of shard `index` (or of every shard, when nullopt).
  [[nodiscard]] uint64_t expected_runs(std::optional<uint64_t> index) const;
};

nlohmann::ordered_json sweep_json(const SweepDescription& sweep);

// nullopt when the value is not a sweep object of that form (lines from elsewhere, or older ones).
std::optional<SweepDescription> parse_sweep_json(const nlohmann::ordered_json& value);

}  // namespace kelp_host::sweep
