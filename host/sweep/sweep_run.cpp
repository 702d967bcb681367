#include "host/sweep/sweep_run.h"

#include <stdexcept>
#include <string_view>

#include "host/results/fields.h"

namespace kelp_host::sweep {

namespace F = results::field;

const std::vector<std::string>& sweep_run_fields() {
  static const std::vector<std::string> kFields = [] {
    std::vector<std::string> fields;
    for (std::string_view name :
         {F::kSeedIndex, F::kInstanceIndex, F::kTrack, F::kInstance, F::kOutcome, F::kSeed, F::kVariableCount,
          F::kClauseCount, F::kFuelBudget, F::kFuelConsumed, F::kElapsedSeconds, F::kWallSeconds, F::kCpuSeconds,
          F::kPeakMemoryBytes, F::kRuntimeSignature, F::kSweep}) {
      fields.emplace_back(name);
    }
    return fields;
  }();
  return kFields;
}

SweepRun read_sweep_run(const nlohmann::ordered_json& line) {
  if (!line.is_object()) throw std::invalid_argument("not a JSON object");
  auto field = [&](std::string_view key) -> const nlohmann::ordered_json* {
    auto found = line.find(key);
    return found == line.end() ? nullptr : &*found;
  };
  // A field of another type is left out, as if missing.
  auto number = [&](std::string_view key) -> std::optional<double> {
    const auto* value = field(key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
  };
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    const auto* value = field(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  };
  SweepRun run;
  auto outcome = text(F::kOutcome);
  if (!outcome) throw std::invalid_argument("no \"outcome\" text");
  run.outcome = *outcome;
  if (const auto* index = field(F::kSeedIndex); index != nullptr && index->is_number_unsigned()) {
    run.seed_index = index->get<uint64_t>();
  }
  if (const auto* signature = field(F::kRuntimeSignature); signature != nullptr && signature->is_number_unsigned()) {
    run.runtime_signature = signature->get<uint64_t>();
  }
  if (const auto* index = field(F::kInstanceIndex); index != nullptr && index->is_number_unsigned()) {
    run.instance_index = index->get<uint64_t>();
  }
  run.track = text(F::kTrack).value_or("");
  run.elapsed_seconds = number(F::kElapsedSeconds);
  run.wall_seconds = number(F::kWallSeconds);
  run.cpu_seconds = number(F::kCpuSeconds);
  run.peak_memory_bytes = number(F::kPeakMemoryBytes);
  run.fuel_consumed = number(F::kFuelConsumed);
  run.fuel_budget = number(F::kFuelBudget);
  if (const auto* sweep = field(F::kSweep)) run.sweep = parse_sweep_json(*sweep);

  // The instance is its own name when the line gives one; else its seed and size, which fix a
  // generated instance, so that two sweeps over the same seeds and track match line by line.
  if (auto instance = text(F::kInstance)) {
    run.instance_key = "instance " + *instance;
    run.instance_label = *instance;
    // A file run on several seeds: one run per seed index.
    std::string seed = run.seed_index ? ", seed index " + std::to_string(*run.seed_index) : "";
    run.identity = run.instance_key + seed;
    run.label = *instance + seed;
    return run;
  }
  {
    auto seed = text(F::kSeed);
    // Counts are whole numbers; one of another kind (from an edited line, say) is left out.
    auto count = [&](std::string_view key) -> std::optional<uint64_t> {
      const auto* value = field(key);
      if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
      return value->get<uint64_t>();
    };
    auto variables = count(F::kVariableCount);
    auto clauses = count(F::kClauseCount);
    if (seed && variables && clauses) {
      run.identity = "seed " + *seed + " " + std::to_string(*variables) + "/" + std::to_string(*clauses);
      // Two tracks may give one seed the same sizes.
      if (!run.track.empty()) run.identity += " " + run.track;
    } else if (run.seed_index) {
      run.identity = "seed index " + std::to_string(*run.seed_index);
    }
    run.label = run.seed_index ? "seed index " + std::to_string(*run.seed_index) : run.identity;
  }
  run.instance_key = run.identity;
  run.instance_label = run.label;
  return run;
}

}  // namespace kelp_host::sweep
