#include "host/sweep/sweep_statistics.h"

#include <algorithm>

#include "host/results/outcome.h"

namespace kelp_host::sweep {

namespace {

using results::Outcome;

// Summed in sorted order, so that the lines' order (runs finish in any order) cannot change the last digits.
double mean(std::vector<double> terms) {
  std::sort(terms.begin(), terms.end());
  double sum = 0;
  for (double term : terms) sum += term;
  return sum / static_cast<double>(terms.size());
}

std::optional<double> fuel_figure(const RunFigures& run) {
  if (run.fuel_consumed) return run.fuel_consumed;
  if (results::is(run.outcome, Outcome::kOutOfFuel)) return run.fuel_budget;
  return std::nullopt;
}

}  // namespace

std::optional<Distribution> distribution_of(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  auto rank = [&](double p) {
    auto k = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size()) + 0.999999);
    return values[std::clamp<size_t>(k, 1, values.size()) - 1];
  };
  return Distribution{rank(50), rank(95), values.back()};
}

nlohmann::ordered_json distribution_json(const std::optional<Distribution>& values) {
  if (!values) return nullptr;
  return {{"median", values->median}, {"p95", values->p95}, {"max", values->max}};
}

nlohmann::ordered_json outcome_json(const OutcomeFigures& f) {
  return {{"runs", f.runs},
          {"share", f.share},
          {"elapsed_seconds", distribution_json(f.elapsed_seconds)},
          {"cpu_seconds", distribution_json(f.cpu_seconds)},
          {"peak_memory_bytes", distribution_json(f.peak_memory_bytes)},
          {"fuel", distribution_json(f.fuel)},
          {"fuel_is_budget", f.fuel_is_budget},
          {"distinct_runtime_signatures", f.distinct_signatures}};
}

void SweepStatistics::add(const SweepRun& run) {
  runs_.push_back(run);
  // One sweep has one --timeout; the smallest is the safe reading of lines that disagree.
  if (run.sweep && run.sweep->timeout_seconds)
    timeout_ = std::min(timeout_.value_or(*run.sweep->timeout_seconds), *run.sweep->timeout_seconds);
  if (run.sweep && run.sweep->plugin_time_limit_seconds) {
    double declared = *run.sweep->plugin_time_limit_seconds;
    plugin_limit_ = std::min(plugin_limit_.value_or(declared), declared);
  }
  ++counts_[run.outcome];
}

uint64_t SweepStatistics::count(const std::string& outcome) const {
  auto found = counts_.find(outcome);
  return found == counts_.end() ? 0 : found->second;
}

std::vector<OutcomeFigures> SweepStatistics::outcomes() const {
  std::vector<std::string> order;
  for (const results::OutcomeName& entry : results::kOutcomes) {
    std::string name(entry.name);
    if (!entry.counted.empty() && count(name) != 0) order.push_back(name);
  }
  for (const auto& [name, n] : counts_) {
    if (!results::always_counted(name)) order.push_back(name);
  }
  std::vector<OutcomeFigures> figures;
  for (const std::string& name : order) {
    OutcomeFigures f;
    f.outcome = name;
    f.runs = count(name);
    f.share = static_cast<double>(f.runs) / static_cast<double>(runs_.size());
    std::vector<double> elapsed;
    std::vector<double> cpu;
    std::vector<double> peak;
    std::vector<double> fuel;
    std::set<uint64_t> signatures;
    for (const RunFigures& run : runs_) {
      if (run.outcome != name) continue;
      if (run.elapsed_seconds) elapsed.push_back(*run.elapsed_seconds);
      if (run.cpu_seconds) cpu.push_back(*run.cpu_seconds);
      if (run.peak_memory_bytes) peak.push_back(*run.peak_memory_bytes);
      if (auto value = fuel_figure(run)) {
        fuel.push_back(*value);
        f.fuel_is_budget = f.fuel_is_budget || !run.fuel_consumed;
      }
      if (run.runtime_signature) signatures.insert(*run.runtime_signature);
    }
    f.elapsed_seconds = distribution_of(std::move(elapsed));
    f.cpu_seconds = distribution_of(std::move(cpu));
    f.peak_memory_bytes = distribution_of(std::move(peak));
    f.fuel = distribution_of(std::move(fuel));
    f.distinct_signatures = signatures.size();
    figures.push_back(std::move(f));
  }
  return figures;
}

double SweepStatistics::solve_rate() const {
  return runs_.empty() ? 0
                       : static_cast<double>(count(Outcome::kSolved) + count(Outcome::kRefuted)) /
                             static_cast<double>(runs_.size());
}

const char* time_limit_source_text(TimeLimitSource source) {
  switch (source) {
    case TimeLimitSource::kGiven:
      return "--time-limit";
    case TimeLimitSource::kTimeout:
      return "the sweep's --timeout";
    case TimeLimitSource::kPlugin:
      return "the plugin's own";
    case TimeLimitSource::kDefault:
      break;
  }
  return "the runner's default deadline";
}

const char* time_limit_source_name(TimeLimitSource source) {
  switch (source) {
    case TimeLimitSource::kGiven:
      return "given";
    case TimeLimitSource::kTimeout:
      return "timeout";
    case TimeLimitSource::kPlugin:
      return "plugin";
    case TimeLimitSource::kDefault:
      break;
  }
  return "default";
}

TimeLimitSource SweepStatistics::time_limit_source() const {
  if (time_limit_override_) return TimeLimitSource::kGiven;
  if (timeout_) return TimeLimitSource::kTimeout;
  return plugin_limit_ ? TimeLimitSource::kPlugin : TimeLimitSource::kDefault;
}

double SweepStatistics::time_limit_seconds() const {
  if (time_limit_override_) return *time_limit_override_;
  if (timeout_) return *timeout_;
  return plugin_limit_.value_or(kDefaultTimeLimitSeconds);
}

uint64_t SweepStatistics::solved_past_time_limit() const {
  double limit = time_limit_seconds();
  uint64_t past = 0;
  for (const RunFigures& run : runs_) {
    if (results::answered(run.outcome) && run.elapsed_seconds && *run.elapsed_seconds > limit) ++past;
  }
  return past;
}

double SweepStatistics::par2_seconds() const {
  if (runs_.empty()) return 0;
  double limit = time_limit_seconds();
  std::vector<double> terms;
  for (const RunFigures& run : runs_) {
    const std::optional<double>& time = par2_on_cpu_ ? run.cpu_seconds : run.elapsed_seconds;
    bool in_time = results::answered(run.outcome) && time && *time <= limit;
    terms.push_back(in_time ? *time : 2 * limit);
  }
  return mean(std::move(terms));
}

std::optional<FuelLimit> SweepStatistics::fuel_limit() const {
  std::optional<double> budget;
  std::optional<double> largest;
  for (const RunFigures& run : runs_) {
    if (run.fuel_budget && *run.fuel_budget < kUnboundedBudget) budget = std::max(budget.value_or(0), *run.fuel_budget);
    if (run.fuel_consumed) largest = std::max(largest.value_or(0), *run.fuel_consumed);
  }
  if (budget) return FuelLimit{*budget, true};
  if (largest) return FuelLimit{*largest, false};
  return std::nullopt;
}

double par2_fuel_term(const RunFigures& run, const FuelLimit& limit) {
  if (results::answered(run.outcome) && run.fuel_consumed && *run.fuel_consumed <= limit.value)
    return *run.fuel_consumed;
  return 2 * limit.value;
}

std::optional<double> SweepStatistics::par2_fuel_of(const RunFigures& run) const {
  auto limit = fuel_limit();
  if (!limit) return std::nullopt;
  return par2_fuel_term(run, *limit);
}

std::optional<double> SweepStatistics::par2_fuel() const {
  auto limit = fuel_limit();
  if (runs_.empty() || !limit) return std::nullopt;
  std::vector<double> terms;
  for (const RunFigures& run : runs_) terms.push_back(par2_fuel_term(run, *limit));
  return mean(std::move(terms));
}

std::optional<Distribution> SweepStatistics::overhead_seconds() const {
  std::vector<double> overhead;
  for (const RunFigures& run : runs_) {
    if (run.wall_seconds) overhead.push_back(*run.wall_seconds - run.elapsed_seconds.value_or(0));
  }
  return distribution_of(std::move(overhead));
}

}  // namespace kelp_host::sweep
