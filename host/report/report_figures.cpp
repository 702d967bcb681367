#include "host/report/report_figures.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "host/results/outcome.h"
#include "host/sweep/identity_hash.h"
#include "host/sweep/sweep_check.h"
#include "host/sweep/sweep_statistics.h"

namespace kelp_host::report {

namespace {

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* category(bool x_solved, bool y_solved) {
  if (x_solved && y_solved) return "both";
  if (x_solved) return "x";
  return y_solved ? "y" : "neither";
}

bool solved(const sweep::SweepRun& run) { return results::is(run.outcome, results::Outcome::kSolved); }

// What a scatter plot needs of a run.
struct Point {
  bool solved = false;
  std::optional<double> fuel_consumed;
};

}  // namespace

// The first run of each instance of the first sweep (an instance run twice in a sweep is
// reported as a problem; its first run stands for it here).
struct ReportFigures::Shared {
  std::unordered_map<sweep::IdentityHash, Point, sweep::IdentityHashOf> first;
};

struct ReportFigures::Sweep {
  std::string name;
  sweep::SweepStatistics statistics;
  sweep::SweepCheck check;
  std::string plugin;
  std::string track;
  std::vector<double> solved_fuel;
  std::vector<double> solved_seconds;
  // Of a later sweep: each run that shares its instance with the first sweep, once per
  // instance, in the lines' order, with its label.
  struct Shared {
    const Point* x;
    Point y;
    size_t label_end;
  };
  std::vector<Shared> shared;
  std::string labels;
  std::unordered_set<sweep::IdentityHash, sweep::IdentityHashOf> taken;
};

ReportFigures::ReportFigures() : first_(std::make_unique<Shared>()) {}
ReportFigures::~ReportFigures() = default;

void ReportFigures::start_sweep(const std::string& name) {
  sweeps_.push_back(std::make_unique<Sweep>());
  sweeps_.back()->name = name;
}

uint64_t ReportFigures::runs() const { return sweeps_.empty() ? 0 : sweeps_.back()->statistics.runs(); }

void ReportFigures::add(const sweep::SweepRun& run) {
  Sweep& s = *sweeps_.back();
  s.statistics.add(run);
  s.check.add(run);
  if (run.sweep && s.plugin.empty()) {
    s.plugin = run.sweep->plugin;
    // A sweep over files has no track: its column names how many files instead.
    s.track = run.sweep->instances ? std::to_string(*run.sweep->instances) + " instance files" : run.sweep->track;
  }
  if (solved(run)) {
    if (run.fuel_consumed) s.solved_fuel.push_back(*run.fuel_consumed);
    if (run.elapsed_seconds) s.solved_seconds.push_back(*run.elapsed_seconds);
  }
  if (run.identity.empty()) return;
  sweep::IdentityHash identity = sweep::hash_identity(run.identity);
  if (sweeps_.size() == 1) {
    first_->first.emplace(identity, Point{solved(run), run.fuel_consumed});
    return;
  }
  auto x = first_->first.find(identity);
  if (x == first_->first.end() || !s.taken.insert(identity).second) return;
  s.labels += run.label;
  s.shared.push_back({&x->second, Point{solved(run), run.fuel_consumed}, s.labels.size()});
}

nlohmann::ordered_json ReportFigures::figures() const {
  nlohmann::ordered_json j;
  j["sweeps"] = nlohmann::ordered_json::array();
  for (const auto& sweep_pointer : sweeps_) {
    const Sweep& s = *sweep_pointer;
    const sweep::SweepStatistics& statistics = s.statistics;
    std::vector<double> solved_fuel = s.solved_fuel;
    std::vector<double> solved_seconds = s.solved_seconds;
    std::sort(solved_fuel.begin(), solved_fuel.end());
    std::sort(solved_seconds.begin(), solved_seconds.end());
    nlohmann::ordered_json o;
    o["name"] = s.name;
    o["plugin"] = s.plugin.empty() ? "(not named in the lines)" : base_name(s.plugin);
    o["label"] = (s.plugin.empty() ? std::string() : base_name(s.plugin) + ", ") + base_name(s.name);
    o["track"] = s.track;
    o["runs"] = statistics.runs();
    nlohmann::ordered_json outcomes = nlohmann::ordered_json::array();
    for (const sweep::OutcomeFigures& f : statistics.outcomes()) {
      nlohmann::ordered_json figures = sweep::outcome_json(f);
      figures["outcome"] = f.outcome;
      outcomes.push_back(std::move(figures));
    }
    o["outcomes"] = std::move(outcomes);
    o["solve_rate"] = statistics.solve_rate();
    o["par2_seconds"] = statistics.par2_seconds();
    o["time_limit_seconds"] = statistics.time_limit_seconds();
    auto limit = statistics.fuel_limit();
    auto par2_fuel = statistics.par2_fuel();
    o["par2_fuel"] = par2_fuel ? nlohmann::ordered_json(*par2_fuel) : nlohmann::ordered_json(nullptr);
    o["fuel_limit"] = limit ? nlohmann::ordered_json(limit->value) : nlohmann::ordered_json(nullptr);
    o["fuel_limit_is_budget"] = limit ? nlohmann::ordered_json(limit->from_budget) : nlohmann::ordered_json(nullptr);
    auto median = sweep::distribution_of(solved_fuel);
    o["median_fuel_solved"] = median ? nlohmann::ordered_json(median->median) : nlohmann::ordered_json(nullptr);
    o["problems"] = s.check.problems();
    o["solved_fuel"] = std::move(solved_fuel);
    o["solved_seconds"] = std::move(solved_seconds);
    j["sweeps"].push_back(std::move(o));
  }
  j["scatters"] = nlohmann::ordered_json::array();
  if (sweeps_.empty()) return j;
  const sweep::SweepStatistics& first = sweeps_[0]->statistics;
  for (size_t k = 1; k < sweeps_.size(); ++k) {
    const Sweep& s = *sweeps_[k];
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    size_t label_start = 0;
    for (const Sweep::Shared& run : s.shared) {
      std::string label = s.labels.substr(label_start, run.label_end - label_start);
      label_start = run.label_end;
      auto x_fuel = first.par2_fuel_of(run.x->solved, run.x->fuel_consumed);
      auto y_fuel = s.statistics.par2_fuel_of(run.y.solved, run.y.fuel_consumed);
      if (!x_fuel || !y_fuel) continue;
      points.push_back({{"x", *x_fuel},
                        {"y", *y_fuel},
                        {"instance", std::move(label)},
                        {"solved", category(run.x->solved, run.y.solved)}});
    }
    if (points.empty()) continue;
    j["scatters"].push_back({{"x", 0}, {"y", k}, {"points", std::move(points)}});
  }
  return j;
}

}  // namespace kelp_host::report
