/*
 * Keeps a compact record of each run, threaded onto its instance, and computes success and
 * run-length figures from them. Adding a run hashes its instance key, finds or creates the
 * instance through an open-addressed index, and links the new record to the instance's previous
 * one. Readers follow that chain from the latest run back. Unsolved runs stay in the denominators,
 * so quartiles and shares are of all runs.
 */
#include "host/sweep/instance_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/failure.h"
#include "host/results/outcome.h"

namespace kelp_host::sweep {

// `solved` must be sorted ascending. Unsolved runs rank after every solved one, so a rank past the
// solved values has no value. With 10 runs, 6 of them solved, the ranks are 3, 5 and 8: q1 and the
// median are the third and fifth values, and q3 is missing.
Quartiles censored_quartiles(const std::vector<double>& solved, uint64_t runs) {
  auto rank = [&](double p) -> std::optional<double> {
    if (runs == 0) return std::nullopt;
    // The small subtraction keeps a product a hair above a whole number from being rounded up a
    // rank.
    auto k = static_cast<uint64_t>(std::ceil(p * static_cast<double>(runs) - 1e-9));
    k = std::clamp<uint64_t>(k, 1, runs);
    if (k > solved.size()) return std::nullopt;
    return solved[k - 1];
  };
  return {rank(0.25), rank(0.5), rank(0.75)};
}

// Needs ascending input, so that equal fuels are neighbours and merge into one point with the
// highest share. Fuels 5, 5 and 9 out of 4 runs give (5, 0.5) and (9, 0.75); the curve stops below
// 1 because one run is unsolved.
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

namespace {

// Marks a missing figure in a plain double. NaN is not equal to itself, so test for it with
// isnan().
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

std::optional<double> value_of(double kept) { return std::isnan(kept) ? std::nullopt : std::optional<double>(kept); }

}  // namespace

// Gives each distinct outcome a small number, which indexes both the names and the answered flags;
// the two vectors must grow together. A repeat of the previous outcome skips the map.
uint32_t InstanceStatistics::outcome_number(const std::string& outcome) {
  if (last_outcome_ != kNone && outcome_names_[last_outcome_] == outcome) return last_outcome_;
  auto [at, inserted] = outcome_numbers_.emplace(outcome, static_cast<uint32_t>(outcome_names_.size()));
  if (inserted) {
    // Numbers must stay below kFuelIsBudget, since add() stores that bit beside them. The entry
    // just made is removed first, so the map holds no number without a name.
    if (outcome_names_.size() >= kFuelIsBudget) {
      outcome_numbers_.erase(at);
      throw BadInput("more than " + std::to_string(kFuelIsBudget) + " distinct outcomes in one reading");
    }
    outcome_names_.push_back(outcome);
    outcome_answered_.push_back(results::answered(outcome));
  }
  last_outcome_ = at->second;
  return at->second;
}

// The size starts at 1024 and doubles, staying a power of two, so that the mask can stand in for a
// modulo. Each instance is in the old index once, so reinserting needs no comparison of keys.
void InstanceStatistics::grow_index() {
  std::vector<uint32_t> index(std::max<size_t>(1024, 2 * index_.size()), kNone);
  size_t mask = index.size() - 1;
  for (uint32_t slot : index_) {
    if (slot == kNone) continue;
    size_t at = instances_[slot].key.low & mask;
    while (index[at] != kNone) at = (at + 1) & mask;
    index[at] = slot;
  }
  index_.swap(index);
}

std::optional<size_t> InstanceStatistics::find(const IdentityHash& key) const {
  // An empty index has no slot to probe, and its mask would wrap round.
  if (index_.empty()) return std::nullopt;
  size_t mask = index_.size() - 1;
  for (size_t at = key.low & mask; index_[at] != kNone; at = (at + 1) & mask) {
    if (instances_[index_[at]].key == key) return index_[at];
  }
  return std::nullopt;
}

void InstanceStatistics::add(const SweepRun& run) {
  if (run.instance_key.empty()) return;
  // kNone ends a chain, so no record may have it as its place.
  if (kept_.size() >= kNone) {
    throw BadInput("more than " + std::to_string(kNone) + " runs of instances to keep figures of in one reading");
  }
  ++runs_;
  // Keeps the index at most half full, so that each probe meets an empty slot and ends: the 513th
  // instance makes 1024 slots into 2048. It must come before the mask is taken, because growing
  // moves the slots.
  if (2 * (instances_.size() + 1) > index_.size()) grow_index();
  IdentityHash key = hash_identity(run.instance_key);
  size_t mask = index_.size() - 1;
  size_t at = key.low & mask;
  while (index_[at] != kNone && instances_[index_[at]].key != key) at = (at + 1) & mask;
  auto place = static_cast<uint32_t>(kept_.size());
  uint32_t before = kNone;
  if (index_[at] == kNone) {
    index_[at] = static_cast<uint32_t>(instances_.size());
    Instance& fresh = instances_.emplace_back();
    fresh.key = key;
    // A place is stored even when labels are not kept, so label_of() then reads an empty text. The
    // label is that of the instance's first run.
    fresh.label = labels_.add(keep_labels_ ? std::string_view(run.instance_label) : std::string_view());
  } else {
    repeated_ = true;
    // Read before `latest` is overwritten below, or the chain to the earlier runs would be lost.
    before = instances_[index_[at]].latest;
  }
  Instance& instance = instances_[index_[at]];
  ++instance.runs;
  instance.latest = place;
  uint32_t outcome = outcome_number(run.outcome);
  Run& kept = kept_.emplace_back();
  kept.before = before;
  kept.seconds = run.elapsed_seconds.value_or(kNoValue);
  if (run.fuel_consumed) {
    // Consumed fuel comes first. An out-of-fuel run without it counts its budget, flagged as such;
    // other runs have no fuel figure.
    kept.fuel = *run.fuel_consumed;
  } else if (run.fuel_budget && results::is(run.outcome, results::Outcome::kOutOfFuel)) {
    kept.fuel = *run.fuel_budget;
    outcome |= kFuelIsBudget;
  } else {
    kept.fuel = kNoValue;
  }
  kept.outcome = outcome;
  // Keeps the largest bounded budget seen.
  if (run.fuel_budget && *run.fuel_budget < kUnboundedBudget) budget_ = std::max(budget_.value_or(0), *run.fuel_budget);
}

std::string_view InstanceStatistics::label_of(size_t instance) const { return labels_.at(instances_[instance].label); }

void InstanceStatistics::runs_of(size_t instance, std::vector<InstanceRun>& runs) const {
  runs.clear();
  for (uint32_t k = instances_[instance].latest; k != kNone; k = kept_[k].before) {
    const Run& kept = kept_[k];
    InstanceRun& out = runs.emplace_back();
    // The flag shares the word with the outcome's number and must be masked off before it is used
    // as an index.
    out.outcome = kept.outcome & ~kFuelIsBudget;
    out.answered = outcome_answered_[out.outcome];
    out.fuel = value_of(kept.fuel);
    out.fuel_consumed = (kept.outcome & kFuelIsBudget) != 0 ? std::nullopt : out.fuel;
    out.elapsed_seconds = value_of(kept.seconds);
  }
  std::reverse(runs.begin(), runs.end());  // threaded from the latest
}

// Clears and refills the caller's object, so its vectors keep their capacity from one instance to
// the next. `solved` also counts answered runs without a fuel or time, so the lists may be shorter
// than it.
void InstanceStatistics::figures_of(size_t instance, InstanceFigures& figures) const {
  figures.instance.assign(label_of(instance));
  figures.runs = instances_[instance].runs;
  figures.solved = 0;
  figures.solved_fuel.clear();
  figures.solved_seconds.clear();
  for (uint32_t k = instances_[instance].latest; k != kNone; k = kept_[k].before) {
    const Run& kept = kept_[k];
    if (!outcome_answered_[kept.outcome & ~kFuelIsBudget]) continue;
    ++figures.solved;
    // An answered run's fuel is the fuel it consumed: only out_of_fuel runs count their budget.
    if (!std::isnan(kept.fuel)) figures.solved_fuel.push_back(kept.fuel);
    if (!std::isnan(kept.seconds)) figures.solved_seconds.push_back(kept.seconds);
  }
  // The quartiles and the curve both need ascending values.
  std::sort(figures.solved_fuel.begin(), figures.solved_fuel.end());
  std::sort(figures.solved_seconds.begin(), figures.solved_seconds.end());
}

// Each call gets the same object, overwritten for the next instance; a callback that keeps the
// figures must copy them, as instances() does.
void InstanceStatistics::for_each_instance(const std::function<void(const InstanceFigures&)>& each) const {
  InstanceFigures figures;
  for (size_t k = 0; k < instances_.size(); ++k) {
    figures_of(k, figures);
    each(figures);
  }
}

std::vector<InstanceFigures> InstanceStatistics::instances() const {
  std::vector<InstanceFigures> all;
  for_each_instance([&](const InstanceFigures& figures) { all.push_back(figures); });
  return all;
}

// Divides by all runs with an instance, solved or not.
std::vector<CdfPoint> InstanceStatistics::pooled_run_lengths() const {
  std::vector<double> all;
  kept_.for_each([&](const Run& kept) {
    if (outcome_answered_[kept.outcome & ~kFuelIsBudget] && !std::isnan(kept.fuel)) all.push_back(kept.fuel);
  });
  std::sort(all.begin(), all.end());
  return run_length_cdf(all, runs_);
}

nlohmann::ordered_json quartiles_json(const Quartiles& quartiles) {
  auto value = [](const std::optional<double>& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(); };
  return {{"q1", value(quartiles.q1)}, {"median", value(quartiles.median)}, {"q3", value(quartiles.q3)}};
}

nlohmann::ordered_json cdf_json(const std::vector<CdfPoint>& points) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  // Two numbers in braces make an array, so each point is written as [fuel, share].
  for (const CdfPoint& point : points) out.push_back({point.fuel, point.share});
  return out;
}

nlohmann::ordered_json InstanceStatistics::json() const {
  nlohmann::ordered_json j;
  // The budget is null when no run had a bounded one.
  j["run_length_distribution"] = {{"budget", budget_ ? nlohmann::ordered_json(*budget_) : nlohmann::ordered_json()},
                                  {"runs", runs_},
                                  {"points", cdf_json(pooled_run_lengths())}};
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for_each_instance([&](const InstanceFigures& figures) {
    list.push_back({{"instance", figures.instance},
                    {"runs", figures.runs},
                    {"solved", figures.solved},
                    {"success_rate", figures.success_rate()},
                    {"fuel_to_solve", quartiles_json(figures.fuel_to_solve())},
                    {"seconds_to_solve", quartiles_json(figures.seconds_to_solve())},
                    {"run_lengths", cdf_json(run_length_cdf(figures.solved_fuel, figures.runs))}});
  });
  j["instances"] = std::move(list);
  return j;
}

}  // namespace kelp_host::sweep
