#include "host/report/report_figures.h"

#include <algorithm>
#include <map>

#include "host/results/outcome.h"
#include "host/sweep/sweep_check.h"
#include "host/sweep/sweep_statistics.h"

namespace kelp_host::report {

namespace {

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

nlohmann::ordered_json sweep_figures(const NamedSweep& named, const sweep::SweepStatistics& statistics) {
  sweep::SweepCheck check;
  std::string plugin;
  std::string track;
  std::vector<double> solved_fuel;
  std::vector<double> solved_seconds;
  for (const sweep::SweepRun& run : named.runs) {
    check.add(run);
    if (run.sweep && plugin.empty()) {
      plugin = run.sweep->plugin;
      // A sweep over files has no track: its column names how many files instead.
      track = run.sweep->instances ? std::to_string(*run.sweep->instances) + " instance files" : run.sweep->track;
    }
    if (!results::answered(run.outcome)) continue;
    if (run.fuel_consumed) solved_fuel.push_back(*run.fuel_consumed);
    if (run.elapsed_seconds) solved_seconds.push_back(*run.elapsed_seconds);
  }
  std::sort(solved_fuel.begin(), solved_fuel.end());
  std::sort(solved_seconds.begin(), solved_seconds.end());
  nlohmann::ordered_json j;
  j["name"] = named.name;
  j["plugin"] = plugin.empty() ? "(not named in the lines)" : base_name(plugin);
  j["label"] = (plugin.empty() ? std::string() : base_name(plugin) + ", ") + base_name(named.name);
  j["track"] = track;
  j["runs"] = statistics.runs();
  nlohmann::ordered_json outcomes = nlohmann::ordered_json::array();
  for (const sweep::OutcomeFigures& f : statistics.outcomes()) {
    nlohmann::ordered_json o = sweep::outcome_json(f);
    o["outcome"] = f.outcome;
    outcomes.push_back(std::move(o));
  }
  j["outcomes"] = std::move(outcomes);
  j["solve_rate"] = statistics.solve_rate();
  j["par2_seconds"] = statistics.par2_seconds();
  j["time_limit_seconds"] = statistics.time_limit_seconds();
  auto limit = statistics.fuel_limit();
  auto par2_fuel = statistics.par2_fuel();
  j["par2_fuel"] = par2_fuel ? nlohmann::ordered_json(*par2_fuel) : nlohmann::ordered_json(nullptr);
  j["fuel_limit"] = limit ? nlohmann::ordered_json(limit->value) : nlohmann::ordered_json(nullptr);
  j["fuel_limit_is_budget"] = limit ? nlohmann::ordered_json(limit->from_budget) : nlohmann::ordered_json(nullptr);
  auto median = sweep::distribution_of(solved_fuel);
  j["median_fuel_solved"] = median ? nlohmann::ordered_json(median->median) : nlohmann::ordered_json(nullptr);
  j["problems"] = check.problems();
  j["solved_fuel"] = solved_fuel;
  j["solved_seconds"] = solved_seconds;
  return j;
}

const char* category(bool x_solved, bool y_solved) {
  if (x_solved && y_solved) return "both";
  if (x_solved) return "x";
  return y_solved ? "y" : "neither";
}

}  // namespace

nlohmann::ordered_json report_figures(const std::vector<NamedSweep>& sweeps) {
  std::vector<sweep::SweepStatistics> statistics(sweeps.size());
  nlohmann::ordered_json j;
  j["sweeps"] = nlohmann::ordered_json::array();
  for (size_t k = 0; k < sweeps.size(); ++k) {
    for (const sweep::SweepRun& run : sweeps[k].runs) statistics[k].add(run);
    j["sweeps"].push_back(sweep_figures(sweeps[k], statistics[k]));
  }
  j["scatters"] = nlohmann::ordered_json::array();
  if (sweeps.empty()) return j;
  // An instance run twice in a sweep is reported as a problem; its first run stands for it here.
  std::map<std::string, const sweep::SweepRun*> first;
  for (const sweep::SweepRun& run : sweeps[0].runs) {
    if (!run.identity.empty()) first.emplace(run.identity, &run);
  }
  for (size_t k = 1; k < sweeps.size(); ++k) {
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    std::map<std::string, bool> taken;
    for (const sweep::SweepRun& run : sweeps[k].runs) {
      auto x = first.find(run.identity);
      if (x == first.end() || !taken.emplace(run.identity, true).second) continue;
      auto x_fuel = statistics[0].par2_fuel_of(*x->second);
      auto y_fuel = statistics[k].par2_fuel_of(run);
      if (!x_fuel || !y_fuel) continue;
      points.push_back({{"x", *x_fuel},
                        {"y", *y_fuel},
                        {"instance", run.label},
                        {"solved", category(results::answered(x->second->outcome), results::answered(run.outcome))}});
    }
    if (points.empty()) continue;
    j["scatters"].push_back({{"x", 0}, {"y", k}, {"points", std::move(points)}});
  }
  return j;
}

}  // namespace kelp_host::report
