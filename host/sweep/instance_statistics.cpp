#include "host/sweep/instance_statistics.h"

#include <algorithm>
#include <cmath>

#include "host/results/outcome.h"

namespace kelp_host::sweep {

Quartiles censored_quartiles(const std::vector<double>& solved, uint64_t runs) {
  auto rank = [&](double p) -> std::optional<double> {
    if (runs == 0) return std::nullopt;
    auto k = static_cast<uint64_t>(std::ceil(p * static_cast<double>(runs) - 1e-9));
    k = std::clamp<uint64_t>(k, 1, runs);
    if (k > solved.size()) return std::nullopt;
    return solved[k - 1];
  };
  return {rank(0.25), rank(0.5), rank(0.75)};
}

std::vector<CdfPoint> run_length_cdf(const std::vector<double>& solved_sorted, uint64_t runs) {
  std::vector<CdfPoint> points;
  for (size_t i = 0; i < solved_sorted.size(); ++i) {
    double share = static_cast<double>(i + 1) / static_cast<double>(runs);
    if (!points.empty() && points.back().fuel == solved_sorted[i]) {
      points.back().share = share;
    } else {
      points.push_back({solved_sorted[i], share});
    }
  }
  return points;
}

void InstanceStatistics::add(const SweepRun& run) {
  if (run.instance_key.empty()) return;
  ++runs_;
  auto [at, inserted] = index_.emplace(hash_identity(run.instance_key), instances_.size());
  if (inserted) {
    instances_.push_back({});
    instances_.back().instance = run.instance_label;
  }
  InstanceFigures& figures = instances_[at->second];
  ++figures.runs;
  repeated_ = repeated_ || figures.runs > 1;
  if (run.fuel_budget && *run.fuel_budget < kUnboundedBudget) budget_ = std::max(budget_.value_or(0), *run.fuel_budget);
  if (!results::answered(run.outcome)) return;
  ++figures.solved;
  if (run.fuel_consumed) figures.solved_fuel.push_back(*run.fuel_consumed);
  if (run.elapsed_seconds) figures.solved_seconds.push_back(*run.elapsed_seconds);
}

std::vector<InstanceFigures> InstanceStatistics::instances() const {
  std::vector<InstanceFigures> sorted = instances_;
  for (InstanceFigures& figures : sorted) {
    std::sort(figures.solved_fuel.begin(), figures.solved_fuel.end());
    std::sort(figures.solved_seconds.begin(), figures.solved_seconds.end());
  }
  return sorted;
}

std::vector<CdfPoint> InstanceStatistics::pooled_run_lengths() const {
  std::vector<double> all;
  for (const InstanceFigures& figures : instances_) {
    all.insert(all.end(), figures.solved_fuel.begin(), figures.solved_fuel.end());
  }
  std::sort(all.begin(), all.end());
  return run_length_cdf(all, runs_);
}

nlohmann::ordered_json quartiles_json(const Quartiles& quartiles) {
  auto value = [](const std::optional<double>& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(); };
  return {{"q1", value(quartiles.q1)}, {"median", value(quartiles.median)}, {"q3", value(quartiles.q3)}};
}

nlohmann::ordered_json cdf_json(const std::vector<CdfPoint>& points) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const CdfPoint& point : points) out.push_back({point.fuel, point.share});
  return out;
}

nlohmann::ordered_json InstanceStatistics::json() const {
  nlohmann::ordered_json j;
  j["run_length_distribution"] = {{"budget", budget_ ? nlohmann::ordered_json(*budget_) : nlohmann::ordered_json()},
                                  {"runs", runs_},
                                  {"points", cdf_json(pooled_run_lengths())}};
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const InstanceFigures& figures : instances()) {
    list.push_back({{"instance", figures.instance},
                    {"runs", figures.runs},
                    {"solved", figures.solved},
                    {"success_rate", figures.success_rate()},
                    {"fuel_to_solve", quartiles_json(figures.fuel_to_solve())},
                    {"seconds_to_solve", quartiles_json(figures.seconds_to_solve())},
                    {"run_lengths", cdf_json(run_length_cdf(figures.solved_fuel, figures.runs))}});
  }
  j["instances"] = std::move(list);
  return j;
}

}  // namespace kelp_host::sweep
