/*
 * Gathers a sweep one run at a time and works out its figures when asked. SweepStatistics::add()
 * files each run's values under its outcome and updates the sweep-wide budget, timeout and plugin
 * limit; the const queries copy those series out and reduce them to distributions, shares and
 * PAR-2 means. Limits are resolved at query time, so set_time_limit() may come before or after the
 * runs, and a figure read midway covers only the runs added so far. CountedValues keeps repeating
 * values compactly and gives them back in full for the same reductions.
 */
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
  // Needs at least one term, as 0 / 0 would give NaN; both PAR-2 methods return early when there
  // are no runs.
  return sum / static_cast<double>(terms.size());
}

// Reported consumption wins even for an out_of_fuel run. A run with any other outcome and no
// consumption gives no figure, so its budget never enters the fuel series.
std::optional<double> fuel_figure(const RunFigures& run) {
  if (run.fuel_consumed) return run.fuel_consumed;
  if (results::is(run.outcome, Outcome::kOutOfFuel)) return run.fuel_budget;
  return std::nullopt;
}

}  // namespace

std::optional<Distribution> distribution_of(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  // Selected rather than sorted: a sweep's series hold millions of values.
  auto rank = [&](double p) {
    // Rounds the rank up, with a little less than 1 added so that a whole rank stays put: of 10
    // values, the median is rank 5 (5.999999 cut to 5) and p95 is rank 10 (10.499999 cut to 10).
    // The clamp keeps the rank within 1..size before it becomes an index.
    auto k = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size()) + 0.999999);
    auto at = values.begin() + static_cast<std::ptrdiff_t>(std::clamp<size_t>(k, 1, values.size()) - 1);
    // Reorders values but keeps the same set of them, so the next rank can be selected from the
    // array as this one leaves it.
    std::nth_element(values.begin(), at, values.end());
    return *at;
  };
  double median = rank(50);
  double p95 = rank(95);
  return Distribution{median, p95, *std::max_element(values.begin(), values.end())};
}

nlohmann::ordered_json distribution_json(const std::optional<Distribution>& values) {
  if (!values) return nullptr;
  return {{"median", values->median}, {"p95", values->p95}, {"max", values->max}};
}

// The outcome's name is not among the fields, so the caller has to attach it. A distribution
// without values is written as null, which keeps the set of keys the same for every outcome.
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

namespace {

// Keeps each signature once, so that a sweep whose runs repeat few signatures keeps few.
size_t make_distinct(std::vector<uint64_t>& signatures) {
  // std::unique drops only adjacent repeats, hence the sort.
  std::sort(signatures.begin(), signatures.end());
  signatures.erase(std::unique(signatures.begin(), signatures.end()), signatures.end());
  return signatures.size();
}

}  // namespace

void CountedValues::add(double value) {
  // Once merging_ is false it stays so: merge(), the one place that sets it, is reached only past
  // this test.
  if (!merging_) {
    as_they_come_.push_back(value);
    return;
  }
  pending_.push_back(value);
  // A merge walks all of counts_, so the wait grows with it and the cost per added value stays
  // level: with 10,000 distinct values held, the next merge comes at 10,000 pending ones.
  if (pending_.size() >= std::max<size_t>(4096, counts_.size())) merge();
}

// Merges the sorted pending values into the sorted counts. With counts (1,2), (3,1) and pending 3,
// 2, the result is (1,2), (2,1), (3,2).
void CountedValues::merge() {
  std::sort(pending_.begin(), pending_.end());
  std::vector<std::pair<double, uint64_t>> merged;
  merged.reserve(counts_.size() + pending_.size());
  auto count = [&](double value, uint64_t times) {
    if (!merged.empty() && merged.back().first == value) {
      merged.back().second += times;
    } else {
      merged.emplace_back(value, times);
    }
  };
  auto old = counts_.begin();
  for (double value : pending_) {
    // Stops before an equal old entry. That entry is passed to count() later, while its value is
    // still the last in merged, and so is added to the same pair.
    for (; old != counts_.end() && old->first < value; ++old) count(old->first, old->second);
    count(value, 1);
  }
  for (; old != counts_.end(); ++old) count(old->first, old->second);
  // Counts repeats too, and must be up to date for the test below: after a first merge of 4096
  // values, 2000 distinct ones keep merging on (4000 <= 4096), 2100 end it.
  counted_ += pending_.size();
  pending_.clear();
  merged.shrink_to_fit();
  counts_.swap(merged);
  // A pair is two values' room: beyond half the values distinct, the counts no longer pay.
  merging_ = 2 * counts_.size() <= counted_;
}

// The three stores never overlap, so joining them gives each value as often as it was added.
std::vector<double> CountedValues::values() const {
  std::vector<double> all;
  all.reserve(counted_ + pending_.size() + as_they_come_.size());
  for (const auto& [value, times] : counts_) all.insert(all.end(), times, value);
  all.insert(all.end(), pending_.begin(), pending_.end());
  as_they_come_.append_to(all);
  return all;
}

// A figure is stored only when the run has it, so the series of one outcome can differ in length,
// and equal positions in two of them need not belong to the same run.
void SweepStatistics::add(const SweepRun& run) {
  ++runs_;
  // One sweep has one --timeout; the smallest is the safe reading of lines that disagree.
  if (run.sweep && run.sweep->timeout_seconds)
    timeout_ = std::min(timeout_.value_or(*run.sweep->timeout_seconds), *run.sweep->timeout_seconds);
  if (run.sweep && run.sweep->plugin_time_limit_seconds) {
    double declared = *run.sweep->plugin_time_limit_seconds;
    plugin_limit_ = std::min(plugin_limit_.value_or(declared), declared);
  }
  // Creates the entry at an outcome's first run, so outcomes_ holds only outcomes that occurred.
  OutcomeValues& values = outcomes_[run.outcome];
  ++values.runs;
  if (run.elapsed_seconds) values.elapsed_seconds.push_back(*run.elapsed_seconds);
  if (run.cpu_seconds) values.cpu_seconds.add(*run.cpu_seconds);
  if (run.peak_memory_bytes) values.peak_memory_bytes.add(*run.peak_memory_bytes);
  if (auto value = fuel_figure(run)) {
    values.fuel.push_back(*value);
    // One run that contributes its budget marks the fuel figures of the whole outcome.
    values.fuel_is_budget = values.fuel_is_budget || !run.fuel_consumed;
  }
  if (run.runtime_signature) {
    values.signatures.push_back(*run.runtime_signature);
    // Bounds the repeats held: the first pass comes at 8192 signatures; if 5000 remain, the next
    // comes at 10,000.
    if (values.signatures.size() >= 2 * std::max<size_t>(values.distinct_signatures, 4096)) {
      values.distinct_signatures = make_distinct(values.signatures);
    }
  }
  // Without an elapsed time, the whole wall time counts as overhead.
  if (run.wall_seconds) overhead_seconds_.push_back(*run.wall_seconds - run.elapsed_seconds.value_or(0));
  // Unbounded budgets are left out, so budget_ stays empty when no run had a bounded one, and
  // fuel_limit() then turns to the largest consumption.
  if (run.fuel_budget && *run.fuel_budget < kUnboundedBudget) budget_ = std::max(budget_.value_or(0), *run.fuel_budget);
  if (run.fuel_consumed) largest_consumed_ = std::max(largest_consumed_.value_or(0), *run.fuel_consumed);
}

const SweepStatistics::OutcomeValues* SweepStatistics::values_of(const std::string& outcome) const {
  auto found = outcomes_.find(outcome);
  return found == outcomes_.end() ? nullptr : &found->second;
}

uint64_t SweepStatistics::count(const std::string& outcome) const {
  const OutcomeValues* values = values_of(outcome);
  return values == nullptr ? 0 : values->runs;
}

std::vector<OutcomeFigures> SweepStatistics::outcomes() const {
  std::vector<std::string> order;
  for (const results::OutcomeName& entry : results::kOutcomes) {
    std::string name(entry.name);
    // This test and always_counted() below must split the names the same way, or an outcome would
    // be listed twice or dropped.
    if (!entry.counted.empty() && count(name) != 0) order.push_back(name);
  }
  for (const auto& [name, values] : outcomes_) {
    if (!results::always_counted(name)) order.push_back(name);
  }
  std::vector<OutcomeFigures> figures;
  for (const std::string& name : order) {
    // Every name in order has an entry in outcomes_, so the pointer is not null, and runs_ is at
    // least 1 for the division below.
    const OutcomeValues& values = *values_of(name);
    OutcomeFigures f;
    f.outcome = name;
    f.runs = values.runs;
    f.share = static_cast<double>(f.runs) / static_cast<double>(runs_);
    f.elapsed_seconds = distribution_of(values.elapsed_seconds.to_vector());
    f.cpu_seconds = distribution_of(values.cpu_seconds.values());
    f.peak_memory_bytes = distribution_of(values.peak_memory_bytes.values());
    f.fuel = distribution_of(values.fuel.to_vector());
    f.fuel_is_budget = values.fuel_is_budget;
    // Works on a copy: the stored list may have gained repeats since it was last made distinct,
    // and this method is const.
    std::vector<uint64_t> signatures = values.signatures;
    f.distinct_signatures = make_distinct(signatures);
    figures.push_back(std::move(f));
  }
  return figures;
}

// A refutation counts as an answer: 3 solved and 1 refuted of 10 runs give 0.4.
double SweepStatistics::solve_rate() const {
  return runs_ == 0
             ? 0
             : static_cast<double>(count(Outcome::kSolved) + count(Outcome::kRefuted)) / static_cast<double>(runs_);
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

// Tests the sources in the same order as time_limit_seconds(); change both together, or the
// reported source will not match the limit used.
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

// The member pointer picks the series. Runs without that figure are absent, so the result can be
// shorter than the number of answered runs.
std::vector<double> SweepStatistics::answered_values(ChunkedArray<double> OutcomeValues::*values) const {
  std::vector<double> answered;
  for (Outcome outcome : {Outcome::kSolved, Outcome::kRefuted}) {
    if (const OutcomeValues* of = values_of(std::string(results::outcome_name(outcome))))
      (of->*values).append_to(answered);
  }
  return answered;
}

std::vector<double> SweepStatistics::answered_values(CountedValues OutcomeValues::*values) const {
  std::vector<double> answered;
  for (Outcome outcome : {Outcome::kSolved, Outcome::kRefuted}) {
    if (const OutcomeValues* of = values_of(std::string(results::outcome_name(outcome)))) {
      std::vector<double> more = (of->*values).values();
      answered.insert(answered.end(), more.begin(), more.end());
    }
  }
  return answered;
}

// An answered run's fuel figure is the fuel it consumed (only out_of_fuel runs count their budget).
std::vector<double> SweepStatistics::answered_fuel() const { return answered_values(&OutcomeValues::fuel); }

uint64_t SweepStatistics::solved_past_time_limit() const {
  double limit = time_limit_seconds();
  std::vector<double> seconds = answered_values(&OutcomeValues::elapsed_seconds);
  // Strictly greater, to match par2_terms(), where a run exactly at the limit is in time. It looks
  // at elapsed time even when PAR-2 is on CPU time.
  return static_cast<uint64_t>(std::count_if(seconds.begin(), seconds.end(), [&](double s) { return s > limit; }));
}

namespace {

// The PAR-2 terms of a sweep: an answered run's figure when it is within the limit, twice the
// limit for every other run.
std::vector<double> par2_terms(const std::vector<double>& answered, uint64_t runs, double limit) {
  std::vector<double> terms;
  terms.reserve(runs);
  for (double value : answered) {
    if (value <= limit) terms.push_back(value);
  }
  // Fills up to one term per run: answered 5 and 40 among 4 runs with limit 30 give 5, 60, 60, 60,
  // a mean of 46.25. There must be no more answered values than runs, or terms would be cut off.
  terms.resize(runs, 2 * limit);
  return terms;
}

}  // namespace

double SweepStatistics::par2_seconds() const {
  if (runs_ == 0) return 0;
  // In CPU time, a run whose line has none counts as not solved in time.
  std::vector<double> seconds =
      par2_on_cpu_ ? answered_values(&OutcomeValues::cpu_seconds) : answered_values(&OutcomeValues::elapsed_seconds);
  return mean(par2_terms(seconds, runs_, time_limit_seconds()));
}

std::optional<FuelLimit> SweepStatistics::fuel_limit() const {
  if (budget_) return FuelLimit{*budget_, true};
  if (largest_consumed_) return FuelLimit{*largest_consumed_, false};
  return std::nullopt;
}

// Applies to a single run the rule that par2_terms() applies to a series, so the two have to
// change together.
double par2_fuel_term(const RunFigures& run, const FuelLimit& limit) {
  if (results::answered(run.outcome) && run.fuel_consumed && *run.fuel_consumed <= limit.value)
    return *run.fuel_consumed;
  return 2 * limit.value;
}

std::optional<double> SweepStatistics::par2_fuel_of(const RunFigures& run) const {
  // Taken from the runs added so far; a later run can raise the limit and with it the term of an
  // earlier run.
  auto limit = fuel_limit();
  if (!limit) return std::nullopt;
  return par2_fuel_term(run, *limit);
}

std::optional<double> SweepStatistics::par2_fuel() const {
  auto limit = fuel_limit();
  if (runs_ == 0 || !limit) return std::nullopt;
  // An answered run's fuel figure is the fuel it consumed (only out_of_fuel runs count their budget).
  return mean(par2_terms(answered_values(&OutcomeValues::fuel), runs_, limit->value));
}

std::optional<Distribution> SweepStatistics::overhead_seconds() const {
  return distribution_of(overhead_seconds_.to_vector());
}

}  // namespace kelp_host::sweep
