// The figures of repeated runs per instance, as stochastic local search is judged (independent
// runs on one instance, their success probability and run-length distribution): per instance
// its runs, solved runs and success rate, and the quartiles of fuel and of time to solve over
// all its runs, where a run not solved counts as longer than any (a quartile that falls on one
// is "not reached", null); and the run-length distribution in fuel, the empirical CDF of fuel
// to solve, pooled over every run and per instance: the share of runs solved within x fuel,
// runs not solved censored at the budget (the CDF ends at the success rate).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/sweep/chunked_array.h"
#include "host/sweep/identity_hash.h"
#include "host/sweep/sweep_run.h"

namespace kelp_host::sweep {

struct Quartiles {
  std::optional<double> q1;  // nullopt: not reached (the rank falls on a run not solved)
  std::optional<double> median;
  std::optional<double> q3;
};

// Of `runs` runs of which `solved` (sorted) were solved: nearest-rank quartiles, the runs not
// solved ranked last.
Quartiles censored_quartiles(const std::vector<double>& solved, uint64_t runs);

// The empirical CDF of solved run lengths over `runs` runs: a point per distinct length, the
// share of runs solved within it.
struct CdfPoint {
  double fuel = 0;
  double share = 0;
};
std::vector<CdfPoint> run_length_cdf(const std::vector<double>& solved_sorted, uint64_t runs);

struct InstanceFigures {
  std::string instance;  // for people
  uint64_t runs = 0;
  uint64_t solved = 0;
  std::vector<double> solved_fuel;  // sorted
  std::vector<double> solved_seconds;
  [[nodiscard]] double success_rate() const {
    return runs == 0 ? 0 : static_cast<double>(solved) / static_cast<double>(runs);
  }
  [[nodiscard]] Quartiles fuel_to_solve() const { return censored_quartiles(solved_fuel, runs); }
  [[nodiscard]] Quartiles seconds_to_solve() const { return censored_quartiles(solved_seconds, runs); }
};

// One run of an instance as kept: what the per-instance figures of summaries and reports are
// made of.
struct InstanceRun {
  uint32_t outcome = 0;  // its number: InstanceStatistics::outcome_name() names it
  bool answered = false;
  std::optional<double> fuel_consumed;
  std::optional<double> fuel;  // the fuel consumed; for an out_of_fuel run without it, the budget it used up
  std::optional<double> elapsed_seconds;
};

class InstanceStatistics {
 public:
  // Throws BadInput beyond 2^32 - 1 runs with an instance (their places are 32 bits) or 2^31
  // distinct outcomes.
  void add(const SweepRun& run);
  // Without labels (label_of() gives ""), for a reader that prints no instance by name: a
  // sweep's labels may outweigh its figures. Set before the first add().
  void set_keep_labels(bool keep) { keep_labels_ = keep; }
  // Whether some instance has more than one run.
  [[nodiscard]] bool repeated() const { return repeated_; }
  [[nodiscard]] size_t instance_count() const { return instances_.size(); }
  // The instances are numbered from 0 in the order first seen.
  [[nodiscard]] std::optional<size_t> find(const IdentityHash& key) const;
  [[nodiscard]] IdentityHash key_of(size_t instance) const { return instances_[instance].key; }
  [[nodiscard]] std::string_view label_of(size_t instance) const;
  [[nodiscard]] uint64_t runs_of(size_t instance) const { return instances_[instance].runs; }
  // Its runs in the order of the lines, into `runs` (reused).
  void runs_of(size_t instance, std::vector<InstanceRun>& runs) const;
  [[nodiscard]] const std::string& outcome_name(uint32_t outcome) const { return outcome_names_[outcome]; }
  // The figures of an instance, into `figures` (its storage reused).
  void figures_of(size_t instance, InstanceFigures& figures) const;
  // The figures of every instance in turn, in the order first seen; valid during the call.
  void for_each_instance(const std::function<void(const InstanceFigures&)>& each) const;
  // In the order first seen.
  [[nodiscard]] std::vector<InstanceFigures> instances() const;
  // Over every run of every instance.
  [[nodiscard]] std::vector<CdfPoint> pooled_run_lengths() const;
  [[nodiscard]] uint64_t runs() const { return runs_; }
  // The largest bounded budget of the runs: where the runs not solved are censored.
  [[nodiscard]] std::optional<double> budget() const { return budget_; }

  // {"run_length_distribution": {"budget", "runs", "points"}, "instances": [...]}, a point
  // being [fuel, share], as summaries and reports write them.
  [[nodiscard]] nlohmann::ordered_json json() const;

 private:
  // A sweep may have millions of instances: each is a fixed record, its label in one arena and
  // its runs in one list, threaded through `before` from its latest.
  struct Instance {
    IdentityHash key;
    uint64_t label = 0;  // its place in labels_
    uint32_t runs = 0;
    uint32_t latest = 0;  // its last run in kept_
  };
  struct Run {
    double fuel = 0;       // NaN: none
    double seconds = 0;    // NaN: none
    uint32_t before = 0;   // the instance's run before; kNone for its first
    uint32_t outcome = 0;  // the outcome's number, kFuelIsBudget or'ed in
  };
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kFuelIsBudget = uint32_t{1} << 31;

  uint32_t outcome_number(const std::string& outcome);
  void grow_index();

  std::vector<uint32_t> index_;  // open addressing over instances_; kNone marks an empty slot
  ChunkedArray<Instance> instances_;
  ChunkedArray<Run> kept_;
  TextArena labels_;
  std::vector<std::string> outcome_names_;
  std::vector<bool> outcome_answered_;
  std::unordered_map<std::string, uint32_t> outcome_numbers_;
  uint32_t last_outcome_ = kNone;  // the outcome of the run before: most runs repeat it
  uint64_t runs_ = 0;
  bool repeated_ = false;
  bool keep_labels_ = true;
  std::optional<double> budget_;
};

nlohmann::ordered_json quartiles_json(const Quartiles& quartiles);
nlohmann::ordered_json cdf_json(const std::vector<CdfPoint>& points);

}  // namespace kelp_host::sweep
