#include "host/sweep/sweep_run.h"

#include <stdexcept>

namespace kelp_host::sweep {

const std::vector<std::string>& sweep_run_fields() {
  static const std::vector<std::string> kFields = {
      "seed_index",        "instance_index", "track",       "instance",      "outcome",         "seed",
      "variable_count",    "clause_count",   "fuel_budget", "fuel_consumed", "elapsed_seconds", "wall_seconds",
      "runtime_signature", "sweep"};
  return kFields;
}

SweepRun read_sweep_run(const nlohmann::ordered_json& line) {
  if (!line.is_object()) throw std::invalid_argument("not a JSON object");
  auto field = [&](const char* key) -> const nlohmann::ordered_json* {
    auto found = line.find(key);
    return found == line.end() ? nullptr : &*found;
  };
  // A field of another type is left out, as if missing.
  auto number = [&](const char* key) -> std::optional<double> {
    const auto* value = field(key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
  };
  auto text = [&](const char* key) -> std::optional<std::string> {
    const auto* value = field(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  };
  SweepRun run;
  auto outcome = text("outcome");
  if (!outcome) throw std::invalid_argument("no \"outcome\" text");
  run.outcome = *outcome;
  if (const auto* index = field("seed_index"); index != nullptr && index->is_number_unsigned()) {
    run.seed_index = index->get<uint64_t>();
  }
  if (const auto* signature = field("runtime_signature"); signature != nullptr && signature->is_number_unsigned()) {
    run.runtime_signature = signature->get<uint64_t>();
  }
  if (const auto* index = field("instance_index"); index != nullptr && index->is_number_unsigned()) {
    run.instance_index = index->get<uint64_t>();
  }
  run.track = text("track").value_or("");
  run.elapsed_seconds = number("elapsed_seconds");
  run.wall_seconds = number("wall_seconds");
  run.fuel_consumed = number("fuel_consumed");
  run.fuel_budget = number("fuel_budget");
  if (const auto* sweep = field("sweep")) run.sweep = parse_sweep_json(*sweep);

  // The instance is its own name when the line gives one; else its seed and size, which fix a
  // generated instance, so that two sweeps over the same seeds and track match line by line.
  if (auto instance = text("instance")) {
    run.identity = "instance " + *instance;
    run.label = *instance;
  } else {
    auto seed = text("seed");
    auto variables = number("variable_count");
    auto clauses = number("clause_count");
    if (seed && variables && clauses) {
      run.identity = "seed " + *seed + " " + std::to_string(static_cast<uint64_t>(*variables)) + "/" +
                     std::to_string(static_cast<uint64_t>(*clauses));
      // Two tracks may give one seed the same sizes.
      if (!run.track.empty()) run.identity += " " + run.track;
    } else if (run.seed_index) {
      run.identity = "seed index " + std::to_string(*run.seed_index);
    }
    run.label = run.seed_index ? "seed index " + std::to_string(*run.seed_index) : run.identity;
  }
  return run;
}

}  // namespace kelp_host::sweep
