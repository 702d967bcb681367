// What a comparison or a replay reads of one sweep line: which run it is (its instance, seed,
// fuel budget and hyperparameters, never its place in the file) and its exact figures. Read by
// a streaming parser that keeps no other field, so a line costs no allocation beyond these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelp_host::compare {

struct ComparedRun {
  std::optional<uint64_t> seed_index;
  std::string track;
  std::optional<uint64_t> instance_index;
  std::string instance;
  std::string instance_hash;
  std::string seed;
  std::string outcome;
  std::optional<int64_t> fuel_consumed;
  std::optional<uint64_t> fuel_budget;
  std::optional<uint64_t> runtime_signature;
  std::optional<uint64_t> memory_peak;
  std::optional<double> elapsed_seconds;
  // Of the "sweep" object, when the line has one.
  bool has_sweep = false;
  std::string plugin;
  std::string plugin_sha256;
  std::string sweep_track;
  std::string sweep_fuel;
  std::string hyperparameters_sha256;
  std::optional<double> timeout_seconds;

  void clear();
  // What the run ran: its instance (the content hash and seed of a file, else its path and seed;
  // the seed and track of a generated one), its fuel budget and its hyperparameters.
  [[nodiscard]] std::string identity() const;
  // For people: the file's path, or "seed index N" (and the track, when the sweep has several).
  [[nodiscard]] std::string label() const;
};

// False when the line is not a JSON object with an "outcome" text.
bool read_compared_run(std::string_view line, ComparedRun& run);

// A 128-bit digest of a run's identity and its occurrence among runs of that identity (files
// of equal content in one sweep pair in order).
struct RunKey {
  uint64_t high = 0;
  uint64_t low = 0;
  bool operator==(const RunKey&) const = default;
};
RunKey run_key(std::string_view identity, uint64_t occurrence);

}  // namespace kelp_host::compare
