// The figures of repeated runs per instance, as stochastic local search is judged (independent
// runs on one instance, their success probability and run-length distribution): per instance
// its runs, solved runs and success rate, and the quartiles of fuel and of time to solve over
// all its runs, where a run not solved counts as longer than any (a quartile that falls on one
// is "not reached", null); and the run-length distribution in fuel, the empirical CDF of fuel
// to solve, pooled over every run and per instance: the share of runs solved within x fuel,
// runs not solved censored at the budget (the CDF ends at the success rate).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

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

class InstanceStatistics {
 public:
  void add(const SweepRun& run);
  // Whether some instance has more than one run.
  [[nodiscard]] bool repeated() const { return repeated_; }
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
  // The instance key's hash -> its place in instances_: a sweep may have millions of instances.
  std::unordered_map<IdentityHash, size_t, IdentityHashOf> index_;
  std::vector<InstanceFigures> instances_;
  uint64_t runs_ = 0;
  bool repeated_ = false;
  std::optional<double> budget_;
};

nlohmann::ordered_json quartiles_json(const Quartiles& quartiles);
nlohmann::ordered_json cdf_json(const std::vector<CdfPoint>& points);

}  // namespace kelp_host::sweep
