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

  auto instance = text(F::kInstance);
  auto seed = text(F::kSeed);
  name_instance(run, instance, seed, number(F::kVariableCount), number(F::kClauseCount));
  return run;
}

void name_instance(SweepRun& run, std::optional<std::string_view> instance, std::optional<std::string_view> seed,
                   std::optional<double> variable_count, std::optional<double> clause_count) {
  // The instance is its own name when the line gives one; else its seed and size, which fix a
  // generated instance, so that two sweeps over the same seeds and track match line by line.
  if (instance) {
    run.instance_key.assign("instance ").append(*instance);
    run.instance_label.assign(*instance);
    // A file run on several seeds: one run per seed index.
    std::string seed_index = run.seed_index ? ", seed index " + std::to_string(*run.seed_index) : "";
    run.identity.assign(run.instance_key).append(seed_index);
    run.label.assign(*instance).append(seed_index);
    return;
  }
  // A count that no whole number of 64 bits holds names no size (and cannot be converted).
  auto whole = [](std::optional<double> count) { return count && *count >= 0 && *count < 18446744073709551616.0; };
  if (seed && whole(variable_count) && whole(clause_count)) {
    run.identity.assign("seed ")
        .append(*seed)
        .append(" ")
        .append(std::to_string(static_cast<uint64_t>(*variable_count)))
        .append("/")
        .append(std::to_string(static_cast<uint64_t>(*clause_count)));
    // Two tracks may give one seed the same sizes.
    if (!run.track.empty()) run.identity.append(" ").append(run.track);
  } else if (run.seed_index) {
    run.identity.assign("seed index ").append(std::to_string(*run.seed_index));
  } else {
    run.identity.clear();
  }
  if (run.seed_index) {
    run.label.assign("seed index ").append(std::to_string(*run.seed_index));
  } else {
    run.label.assign(run.identity);
  }
  run.instance_key.assign(run.identity);
  run.instance_label.assign(run.label);
}

}  // namespace kelp_host::sweep
