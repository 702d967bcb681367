// What a sweep was, recorded in every line that `kelp bench` writes (the field "sweep"), so
// that lines read back later can be checked to form one whole sweep, and so that a sweep
// resumed later is known to be the same one. It describes the whole sweep, whichever shard
// ran the line: the shards' lines together stay the unsharded sweep's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelp_host::sweep {

struct SweepDescription {
  std::string plugin;         // the plugin's path as given
  std::string plugin_sha256;  // of the plugin file's bytes ("" in older lines)
  std::string track;          // the tracks' text forms, ';' between them ("" for instance files)
  uint64_t first = 0;         // seed indices [first, last), when the sweep is over seeds
  uint64_t last = 0;
  std::optional<uint64_t> instances;      // the number of instance files, when it is over files
  std::string instances_sha256;           // of the files' paths, in the sweep's order
  bool instance_seeds = false;            // each file run on the seed indices [first, last)
  std::string fuel;                       // the budget as --fuel gave it ("" in older lines)
  std::string hyperparameters_sha256;     // of the hyperparameter text ("" without one)
  std::optional<double> timeout_seconds;  // the runner's --timeout, when one was given
  // The time limit the plugin's help text declares ("time limit: 5 s"), when it declares one.
  std::optional<double> plugin_time_limit_seconds;

  [[nodiscard]] std::vector<std::string> tracks() const;
  [[nodiscard]] uint64_t runs() const;
  bool operator==(const SweepDescription& other) const = default;
};

nlohmann::ordered_json sweep_json(const SweepDescription& sweep);

// nullopt when the value is not a sweep object of that form (lines from elsewhere, or older ones).
std::optional<SweepDescription> parse_sweep_json(const nlohmann::ordered_json& value);

}  // namespace kelp_host::sweep
