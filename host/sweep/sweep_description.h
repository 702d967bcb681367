// What a sweep was, recorded in every line that `kelp bench` writes (the field "sweep"), so
// that lines read back later can be checked to form one whole sweep. It describes the whole
// sweep, whichever shard ran the line: the shards' lines together stay the unsharded sweep's.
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
  std::optional<double> timeout_seconds;   // the runner's --timeout, when one was given

  [[nodiscard]] uint64_t runs() const { return last - first; }
  bool operator==(const SweepDescription& other) const = default;
};

nlohmann::ordered_json sweep_json(const SweepDescription& sweep);

// nullopt when the value is not a sweep object of that form (lines from elsewhere, or older ones).
std::optional<SweepDescription> parse_sweep_json(const nlohmann::ordered_json& value);

}  // namespace kelp_host::sweep
