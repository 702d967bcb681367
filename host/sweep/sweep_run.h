// One run of a sweep as read back from its JSON line: only the fields that summaries, checks
// and reports use. Lines may come from files and from other tools, so every field is optional
// but the outcome, which is an open-ended name ("solved", "unsolved", "error", "out_of_fuel",
// "crashed", and whatever later runners add).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/sweep/sweep_description.h"

namespace kelp_host::sweep {

// The figures of a run that statistics keep, for every run of a sweep.
struct RunFigures {
  std::string outcome;
  std::optional<double> elapsed_seconds;
  std::optional<double> wall_seconds;
  std::optional<double> cpu_seconds;
  std::optional<double> peak_memory_bytes;
  std::optional<double> fuel_consumed;
  std::optional<double> fuel_budget;
  std::optional<uint64_t> runtime_signature;
};

struct SweepRun : RunFigures {
  // Which instance: equal for the same instance in two sweeps, distinct within one sweep.
  std::string identity;
  std::string label;  // the same, for people: "seed index 5"
  // The instance a run attacks: runs of one file on several seeds share it; else the identity.
  std::string instance_key;
  std::string instance_label;
  std::optional<uint64_t> seed_index;
  std::string track;                       // of a seed's run, in sweeps over tracks
  std::optional<uint64_t> instance_index;  // of a file's run, in sweeps over instance files
  std::optional<SweepDescription> sweep;
};

// The fields of a line that read_sweep_run() reads: a line cut down to them reads the same.
const std::vector<std::string>& sweep_run_fields();

// Throws std::invalid_argument when `line` is not an object with a string "outcome".
SweepRun read_sweep_run(const nlohmann::ordered_json& line);

// Sets run.identity and run.label (reusing their storage) from what the line says of its
// instance; run.track and run.seed_index are set already.
void name_instance(SweepRun& run, std::optional<std::string_view> instance, std::optional<std::string_view> seed,
                   std::optional<double> variable_count, std::optional<double> clause_count);

// A budget so large that it never binds (2^63-1): no limit for scores built on the budget.
inline constexpr double kUnboundedBudget = 9223372036854775807.0;

}  // namespace kelp_host::sweep
