#include "host/report/report_figures.h"

#include <algorithm>
#include <limits>
#include <map>

#include "host/results/outcome.h"
#include "host/sweep/instance_statistics.h"
#include "host/sweep/sweep_check.h"
#include "host/sweep/sweep_statistics.h"

namespace kelp_host::report {

namespace {

using nlohmann::ordered_json;
using results::Outcome;

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stem(const std::string& path) {
  std::string name = base_name(path);
  constexpr std::string_view kExtension = ".jsonl";
  if (name.size() > kExtension.size() && name.ends_with(kExtension)) name.resize(name.size() - kExtension.size());
  return name;
}

ordered_json number_or_null(const std::optional<double>& value) {
  return value ? ordered_json(*value) : ordered_json();
}

// What one sweep did on one instance, over its runs there.
struct Cell {
  std::string outcome;            // of its run; for several: "solved" (all), "partly solved", or the commonest other
  std::optional<double> fuel;     // of its run; for several, the median fuel to solve (nullopt: not reached)
  std::optional<double> seconds;  // the same in time
  double par2_fuel = 0;           // its fuel PAR-2 term; for several, their mean
  double par2_seconds = 0;
  uint64_t runs = 0;
  uint64_t solved_runs = 0;
  bool solved = false;  // its run solved it; for several, at least half of them did
  std::vector<double> solved_fuel;
};

std::optional<double> fuel_figure(const sweep::RunFigures& run) {
  if (run.fuel_consumed) return run.fuel_consumed;
  if (results::is(run.outcome, Outcome::kOutOfFuel)) return run.fuel_budget;
  return std::nullopt;
}

struct SweepCells {
  std::map<std::string, Cell> cells;  // by instance key
  std::vector<std::string> order;     // instance keys, first seen first
  std::map<std::string, std::string> labels;
  bool repeated = false;
};

SweepCells cells_of(const NamedSweep& named, const sweep::SweepStatistics& statistics) {
  SweepCells out;
  double time_limit = statistics.time_limit_seconds();
  auto fuel_limit = statistics.fuel_limit();
  std::map<std::string, std::vector<const sweep::SweepRun*>> runs;
  for (const sweep::SweepRun& run : named.runs) {
    if (run.instance_key.empty()) continue;
    auto& list = runs[run.instance_key];
    if (list.empty()) {
      out.order.push_back(run.instance_key);
      out.labels[run.instance_key] = run.instance_label;
    }
    list.push_back(&run);
  }
  for (const auto& [key, list] : runs) {
    Cell cell;
    cell.runs = list.size();
    std::vector<double> solved_seconds;
    std::map<std::string, uint64_t> others;
    double fuel_terms = 0;
    double time_terms = 0;
    for (const sweep::SweepRun* run : list) {
      bool solved = results::answered(run->outcome);
      if (solved) {
        ++cell.solved_runs;
        if (run->fuel_consumed) cell.solved_fuel.push_back(*run->fuel_consumed);
        if (run->elapsed_seconds) solved_seconds.push_back(*run->elapsed_seconds);
      } else {
        ++others[run->outcome];
      }
      fuel_terms += fuel_limit ? sweep::par2_fuel_term(*run, *fuel_limit) : 0;
      bool in_time = solved && run->elapsed_seconds && *run->elapsed_seconds <= time_limit;
      time_terms += in_time ? *run->elapsed_seconds : 2 * time_limit;
    }
    std::sort(cell.solved_fuel.begin(), cell.solved_fuel.end());
    std::sort(solved_seconds.begin(), solved_seconds.end());
    cell.par2_fuel = fuel_terms / static_cast<double>(cell.runs);
    cell.par2_seconds = time_terms / static_cast<double>(cell.runs);
    if (cell.runs == 1) {
      const sweep::SweepRun& run = *list.front();
      cell.outcome = run.outcome;
      cell.fuel = fuel_figure(run);
      cell.seconds = run.elapsed_seconds;
      cell.solved = cell.solved_runs == 1;
    } else {
      out.repeated = true;
      if (cell.solved_runs == cell.runs) {
        cell.outcome = std::string(results::outcome_name(Outcome::kSolved));
      } else if (cell.solved_runs != 0) {
        cell.outcome = "partly solved";
      } else {
        cell.outcome = std::max_element(others.begin(), others.end(), [](const auto& a, const auto& b) {
                         return a.second < b.second;
                       })->first;
      }
      cell.fuel = sweep::censored_quartiles(cell.solved_fuel, cell.runs).median;
      cell.seconds = sweep::censored_quartiles(solved_seconds, cell.runs).median;
      cell.solved = 2 * cell.solved_runs >= cell.runs;
    }
    out.cells.emplace(key, std::move(cell));
  }
  return out;
}

ordered_json sweep_figures(const NamedSweep& named, const sweep::SweepStatistics& statistics, const SweepCells& cells) {
  sweep::SweepCheck check;
  sweep::InstanceStatistics instances;
  std::string plugin;
  std::string track;
  std::vector<double> solved_fuel;
  std::vector<double> solved_seconds;
  for (const sweep::SweepRun& run : named.runs) {
    check.add(run);
    instances.add(run);
    if (run.sweep && plugin.empty()) {
      plugin = run.sweep->plugin;
      // A sweep over files has no track: its column names how many files instead.
      track = run.sweep->instances ? std::to_string(*run.sweep->instances) + " instance files" : run.sweep->track;
      if (run.sweep->instances && run.sweep->instance_seeds) {
        track += ", seeds " + std::to_string(run.sweep->first) + ".." + std::to_string(run.sweep->last);
      }
    }
  }
  uint64_t instances_solved = 0;
  for (const auto& [key, cell] : cells.cells) {
    if (!cell.solved) continue;
    ++instances_solved;
    if (cell.fuel) solved_fuel.push_back(*cell.fuel);
    if (cell.seconds) solved_seconds.push_back(*cell.seconds);
  }
  std::sort(solved_fuel.begin(), solved_fuel.end());
  std::sort(solved_seconds.begin(), solved_seconds.end());
  ordered_json j;
  j["name"] = named.name;
  j["plugin"] = plugin.empty() ? "(not named in the lines)" : base_name(plugin);
  j["label"] = named.label.empty() ? stem(named.name) : named.label;
  j["track"] = track;
  j["runs"] = statistics.runs();
  j["instances"] = cells.cells.size();
  j["repeated"] = cells.repeated;
  ordered_json outcomes = ordered_json::array();
  for (const sweep::OutcomeFigures& f : statistics.outcomes()) {
    ordered_json o = sweep::outcome_json(f);
    o["outcome"] = f.outcome;
    outcomes.push_back(std::move(o));
  }
  j["outcomes"] = std::move(outcomes);
  j["solve_rate"] = statistics.solve_rate();
  j["par2_seconds"] = statistics.par2_seconds();
  j["time_limit_seconds"] = statistics.time_limit_seconds();
  j["time_limit_source"] = sweep::time_limit_source_text(statistics.time_limit_source());
  j["solved_past_time_limit"] = statistics.solved_past_time_limit();
  auto limit = statistics.fuel_limit();
  j["par2_fuel"] = number_or_null(statistics.par2_fuel());
  j["fuel_limit"] = limit ? ordered_json(limit->value) : ordered_json(nullptr);
  j["fuel_limit_is_budget"] = limit ? ordered_json(limit->from_budget) : ordered_json(nullptr);
  std::vector<double> solved_run_fuel;
  for (const sweep::SweepRun& run : named.runs) {
    if (results::answered(run.outcome) && run.fuel_consumed) solved_run_fuel.push_back(*run.fuel_consumed);
  }
  auto median = sweep::distribution_of(solved_run_fuel);
  j["median_fuel_solved"] = median ? ordered_json(median->median) : ordered_json(nullptr);
  j["instances_solved"] = instances_solved;
  j["problems"] = check.problems();
  j["solved_fuel"] = solved_fuel;
  j["solved_seconds"] = solved_seconds;
  j["run_lengths"] = sweep::cdf_json(instances.pooled_run_lengths());
  return j;
}

ordered_json cell_json(const Cell& cell, bool with_run_lengths) {
  ordered_json j = ordered_json::array({cell.outcome, number_or_null(cell.fuel), number_or_null(cell.seconds),
                                        cell.par2_fuel, cell.par2_seconds, cell.runs, cell.solved_runs, cell.solved});
  if (with_run_lengths) j.push_back(sweep::cdf_json(sweep::run_length_cdf(cell.solved_fuel, cell.runs)));
  return j;
}

}  // namespace

nlohmann::ordered_json report_figures(const std::vector<NamedSweep>& sweeps, const ReportOptions& options) {
  std::vector<sweep::SweepStatistics> statistics(sweeps.size());
  std::vector<SweepCells> cells;
  ordered_json j;
  j["title"] = options.title.empty() ? "Sweep report" : options.title;
  j["sweeps"] = ordered_json::array();
  for (size_t k = 0; k < sweeps.size(); ++k) {
    if (options.time_limit) statistics[k].set_time_limit(*options.time_limit);
    for (const sweep::SweepRun& run : sweeps[k].runs) statistics[k].add(run);
    cells.push_back(cells_of(sweeps[k], statistics[k]));
    j["sweeps"].push_back(sweep_figures(sweeps[k], statistics[k], cells.back()));
  }
  // Every instance of any sweep, in the order the sweeps first name them.
  std::vector<std::string> keys;
  std::map<std::string, std::string> labels;
  for (const SweepCells& sweep_cells : cells) {
    for (const std::string& key : sweep_cells.order) {
      if (labels.emplace(key, sweep_cells.labels.at(key)).second) keys.push_back(key);
    }
  }
  // The virtual best solver: per instance the best of the sweeps, an instance a sweep lacks
  // counting as unsolved there.
  ordered_json names = ordered_json::array();
  ordered_json rows = ordered_json::array();
  std::vector<double> vbs_fuel;
  std::vector<double> vbs_seconds;
  double vbs_par2_fuel = 0;
  double vbs_par2_seconds = 0;
  bool fuel_scored = true;
  uint64_t vbs_solved = 0;
  std::vector<std::optional<sweep::FuelLimit>> fuel_limits;
  fuel_limits.reserve(statistics.size());
  for (const sweep::SweepStatistics& s : statistics) fuel_limits.push_back(s.fuel_limit());
  for (const std::string& key : keys) {
    names.push_back(labels.at(key));
    ordered_json row = ordered_json::array();
    std::optional<double> best_fuel;
    std::optional<double> best_seconds;
    double best_par2_fuel = std::numeric_limits<double>::infinity();
    double best_par2_seconds = std::numeric_limits<double>::infinity();
    bool solved_here = false;
    for (size_t k = 0; k < sweeps.size(); ++k) {
      auto found = cells[k].cells.find(key);
      if (found == cells[k].cells.end()) {
        row.push_back(nullptr);
        const auto& limit = fuel_limits[k];
        if (limit) best_par2_fuel = std::min(best_par2_fuel, 2 * limit->value);
        best_par2_seconds = std::min(best_par2_seconds, 2 * statistics[k].time_limit_seconds());
        continue;
      }
      const Cell& cell = found->second;
      row.push_back(cell_json(cell, cells[k].repeated));
      if (!fuel_limits[k]) fuel_scored = false;
      best_par2_fuel = std::min(best_par2_fuel, cell.par2_fuel);
      best_par2_seconds = std::min(best_par2_seconds, cell.par2_seconds);
      if (!cell.solved) continue;
      solved_here = true;
      if (cell.fuel) best_fuel = std::min(best_fuel.value_or(*cell.fuel), *cell.fuel);
      if (cell.seconds) best_seconds = std::min(best_seconds.value_or(*cell.seconds), *cell.seconds);
    }
    vbs_solved += solved_here ? 1 : 0;
    if (best_fuel) vbs_fuel.push_back(*best_fuel);
    if (best_seconds) vbs_seconds.push_back(*best_seconds);
    vbs_par2_fuel += best_par2_fuel;
    vbs_par2_seconds += best_par2_seconds;
    rows.push_back(std::move(row));
  }
  std::sort(vbs_fuel.begin(), vbs_fuel.end());
  std::sort(vbs_seconds.begin(), vbs_seconds.end());
  double count = std::max<double>(static_cast<double>(keys.size()), 1);
  ordered_json vbs;
  vbs["instances"] = keys.size();
  vbs["instances_solved"] = vbs_solved;
  vbs["par2_fuel"] = fuel_scored && !keys.empty() ? ordered_json(vbs_par2_fuel / count) : ordered_json();
  vbs["par2_seconds"] = keys.empty() ? ordered_json() : ordered_json(vbs_par2_seconds / count);
  vbs["solved_fuel"] = vbs_fuel;
  vbs["solved_seconds"] = vbs_seconds;
  j["vbs"] = std::move(vbs);
  for (auto& sweep : j["sweeps"]) {
    uint64_t solved = sweep["instances_solved"];
    sweep["share_of_vbs"] =
        vbs_solved == 0 ? ordered_json() : ordered_json(static_cast<double>(solved) / static_cast<double>(vbs_solved));
  }
  j["instances"] = {{"names", std::move(names)}, {"cells", std::move(rows)}};
  return j;
}

}  // namespace kelp_host::report
