/*
 * Pairs the runs of two sweeps by a key made from their identity, judges what changed in each pair
 * and sums up both sides. BASE's runs must all be added before NEW's, because a NEW run whose
 * partner is not yet stored counts as only in NEW. Stored runs are compact entries found through a
 * hash table, with labels and outcome names held apart; a match turns its entry back into Figures.
 * Counts, worst cases and sums grow as pairs are made, and finish orders the lists and derives the
 * means. finish adds to the running result, so call it once.
 */
#include "host/compare/sweep_comparison.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/results/outcome.h"

namespace kelp_host::compare {

namespace {

// Bits of Entry::present. An entry holds plain numbers instead of optionals, so a clear bit is
// what tells a missing figure from a real 0.
enum Present : uint8_t { kFuel = 1, kSignature = 2, kMemory = 4, kElapsed = 8 };
// Indexes into ComparisonResult::changes. The order must match the names the constructor pushes,
// or changes land under the wrong heading.
enum List : size_t {
  kAnswerLost,
  kAnswerGained,
  kOutcomeChanged,
  kFuelUp,
  kFuelDown,
  kSignatureChanged,
  kMemoryUp,
  kMemoryDown
};
// Caps only the labels listed for unpaired runs; their counts go on past it.
constexpr size_t kShownLabels = 10;
constexpr double kDefaultTimeLimit = 5;  // the reference solver's own, as summaries take it

// A satisfying assignment or a confirmed refutation: what summaries count as solved.
bool solved(const std::string& outcome) {
  // A name that gives no outcome here counts as unsolved.
  std::optional<results::Outcome> named = results::outcome_named(outcome);
  return named && results::answered(*named);
}

}  // namespace

// An outcome that changed without changing whether it is an answer falls under the answers gate
// too. A gained answer or a lower memory peak does not by itself fail a pair; a differing
// signature has no better or worse direction and does.
bool PairChanges::regression(uint8_t fail_on) const {
  auto chosen = [fail_on](Gate gate) { return (fail_on & static_cast<uint8_t>(gate)) != 0; };
  return (chosen(Gate::kAnswers) && (answer_lost || outcome)) || (chosen(Gate::kFuel) && fuel_beyond_tolerance) ||
         (chosen(Gate::kSignature) && signature) || (chosen(Gate::kMemory) && memory > 0);
}

std::optional<int64_t> MatchedPair::fuel_delta() const {
  if (!base.fuel || !now.fuel) return std::nullopt;
  return *now.fuel - *base.fuel;
}

// There is no ratio when the base is 0, where the division has no meaning; add_new chooses its own
// weight for that case.
std::optional<double> MatchedPair::fuel_ratio() const {
  if (!base.fuel || !now.fuel || *base.fuel <= 0) return std::nullopt;
  return static_cast<double>(*now.fuel) / static_cast<double>(*base.fuel);
}

uint8_t parse_gates(const std::string& text) {
  uint8_t gates = 0;
  // The bound is <= so that an empty last word is still read and refused: "fuel," has size 5,
  // start becomes 5, and the empty word throws. For "fuel" start also becomes 5, but the size is 4
  // and the loop ends.
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find(',', start), text.size());
    std::string word = text.substr(start, end - start);
    if (word == "answers") {
      gates |= static_cast<uint8_t>(Gate::kAnswers);
    } else if (word == "fuel") {
      gates |= static_cast<uint8_t>(Gate::kFuel);
    } else if (word == "signature") {
      gates |= static_cast<uint8_t>(Gate::kSignature);
    } else if (word == "memory") {
      gates |= static_cast<uint8_t>(Gate::kMemory);
    } else if (word != "none") {
      throw std::invalid_argument("'" + word + "' is none of answers, fuel, signature, memory, none");
    }
    start = end + 1;
  }
  return gates;
}

SweepComparison::SweepComparison(CompareOptions options) : options_(options) {
  result_.options = options;
  for (const char* name : {"answer lost (solved, now not)", "answer gained (now solved)", "outcome changed", "fuel up",
                           "fuel down", "signature changed", "memory peak up", "memory peak down"}) {
    result_.changes.push_back({name, 0, {}, {}});
  }
  // The size must stay a power of two, since find and place use size - 1 as a mask; insert only
  // ever doubles it.
  slots_.assign(1024, 0);
}

// Probes slot by slot, wrapping at the end, and stops at the first empty slot. That is sound
// because entries are never removed, and it ends because insert keeps at least half of the slots
// empty.
std::optional<size_t> SweepComparison::find(const RunKey& key) const {
  size_t mask = slots_.size() - 1;
  for (size_t at = key.low & mask;; at = (at + 1) & mask) {
    uint32_t slot = slots_[at];
    if (slot == 0) return std::nullopt;
    if (entries_[slot - 1].key == key) return slot - 1;
  }
}

void SweepComparison::place(size_t entry) {
  size_t mask = slots_.size() - 1;
  size_t at = entries_[entry].key.low & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = static_cast<uint32_t>(entry + 1);
}

void SweepComparison::insert(size_t entry) {
  // At most half full, so that probes stay short.
  if (2 * entries_.size() > slots_.size()) {
    // Growing clears the table, and the loop places the new entry with the others, as add_base has
    // already pushed it. The 513th entry does this first: 2 * 513 = 1026 exceeds 1024, so the
    // table goes to 2048 slots.
    slots_.assign(slots_.size() * 2, 0);
    for (size_t k = 0; k < entries_.size(); ++k) place(k);
    return;
  }
  place(entry);
}

// Entries keep this 16-bit position instead of the name. The search is linear, which relies on the
// distinct outcomes being few.
uint16_t SweepComparison::outcome_id(const std::string& name) {
  for (size_t k = 0; k < outcomes_.size(); ++k) {
    if (outcomes_[k] == name) return static_cast<uint16_t>(k);
  }
  if (outcomes_.size() >= UINT16_MAX) throw std::invalid_argument("more than 65535 distinct outcomes");
  outcomes_.push_back(name);
  return static_cast<uint16_t>(outcomes_.size() - 1);
}

Figures SweepComparison::figures_of(const Entry& entry) const {
  Figures figures;
  figures.outcome = outcomes_[entry.outcome];
  if ((entry.present & kFuel) != 0) figures.fuel = entry.fuel;
  if ((entry.present & kSignature) != 0) figures.signature = entry.signature;
  if ((entry.present & kMemory) != 0) figures.memory_peak = entry.memory_peak;
  if ((entry.present & kElapsed) != 0) figures.elapsed_seconds = entry.elapsed_seconds;
  return figures;
}

// Runs for unmatched lines as well, and before add_new counts a pair, so that count_side already
// sees a timeout given by that same line.
void SweepComparison::note_sweep(Side& side, std::set<std::string>& plugins, std::set<std::string>& settings,
                                 const ComparedRun& run) {
  note_settings(side, run);
  if (!run.has_sweep) return;
  plugins.insert(run.plugin + " (sha256 " + run.plugin_sha256 + ")");
  settings.insert("fuel " + run.sweep_fuel + ", hyperparameters " +
                  (run.hyperparameters_sha256.empty() ? "none" : run.hyperparameters_sha256));
}

void SweepComparison::note_settings(Side& side, const ComparedRun& run) {
  // The first timeout seen holds for the whole side, whereas the budget below follows the latest
  // line that has one.
  if (!side.timeout && run.timeout_seconds) side.timeout = run.timeout_seconds;
  if (run.fuel_budget) {
    side.budget = run.fuel_budget;
    // A budget this large means no limit. One such run marks the side unbounded for good, and
    // finish then uses the largest fuel seen instead.
    if (*run.fuel_budget >= static_cast<uint64_t>(INT64_MAX)) side.bounded = false;
  }
}

void SweepComparison::count_side(Side& side, const Figures& figures) {
  ++side.totals.runs;
  if (figures.fuel) side.largest_fuel = std::max(side.largest_fuel, *figures.fuel);
  double limit = side.timeout.value_or(kDefaultTimeLimit);
  double elapsed = figures.elapsed_seconds.value_or(0);
  // Time and fuel are judged apart: with a limit of 5 s, a run solved in 6 s is not in
  // totals.solved, yet its fuel is still added below. A missing time counts as 0.
  if (solved(figures.outcome) && elapsed <= limit) {
    ++side.totals.solved;
    side.solved_time += elapsed;
  }
  if (solved(figures.outcome) && figures.fuel) {
    side.solved_fuel += static_cast<double>(*figures.fuel);
  } else {
    // Unsolved in the fuel sense, so a solved run without a fuel figure is counted here too.
    ++side.unsolved;
  }
}

void SweepComparison::add_base(const ComparedRun& run) {
  const std::string identity = run.identity();
  uint64_t occurrence = 0;
  RunKey key = run_key(identity, occurrence);
  while (find(key)) key = run_key(identity, ++occurrence);
  Entry entry{};
  entry.key = key;
  entry.outcome = outcome_id(run.outcome);
  auto store = [&entry](const auto& value, auto& into, Present bit) {
    if (!value) return;
    into = *value;
    entry.present |= bit;
  };
  store(run.fuel_consumed, entry.fuel, kFuel);
  store(run.runtime_signature, entry.signature, kSignature);
  store(run.memory_peak, entry.memory_peak, kMemory);
  store(run.elapsed_seconds, entry.elapsed_seconds, kElapsed);
  std::string label = run.label();
  entry.label_at = labels_.size();
  entry.label_length = static_cast<uint32_t>(std::min<size_t>(label.size(), UINT32_MAX));
  labels_.append(label, 0, entry.label_length);
  // A slot holds the entry's index + 1 in 32 bits, with 0 kept for empty, so the index must leave
  // room for that.
  if (entries_.size() >= UINT32_MAX - 1) throw std::invalid_argument("more than 4294967294 runs on one side");
  entries_.push_back(entry);
  insert(entries_.size() - 1);
  ++result_.base_runs;
  note_sweep(base_side_, result_.base_plugins, result_.base_settings, run);
}

void SweepComparison::keep(ChangeList& list, const MatchedPair& pair, double weight) const {
  ++list.count;
  // With no cases wanted the list still counts; the return also keeps the search below from
  // running on empty weights.
  if (options_.worst == 0) return;
  if (list.worst.size() < options_.worst) {
    list.worst.push_back(pair);
    list.weights.push_back(weight);
    return;
  }
  // Among equal weights the earlier pair stays, so the lists follow NEW's order on ties.
  auto least = std::min_element(list.weights.rbegin(), list.weights.rend()).base() - 1;
  // A full list changes only for a pair heavier than its lightest: with weights 5, 3, 4, another 3
  // is dropped and a 6 takes the place of the 3.
  if (weight <= *least) return;
  size_t at = static_cast<size_t>(least - list.weights.begin());
  list.worst[at] = pair;
  list.weights[at] = weight;
}

void SweepComparison::add_new(const ComparedRun& run, const std::function<void(const MatchedPair&)>& on_pair) {
  ++result_.new_runs;
  note_sweep(new_side_, result_.new_plugins, result_.new_settings, run);
  const std::string identity = run.identity();
  std::optional<size_t> found;
  // Skips partners already taken, so the second copy in NEW meets the second in BASE. With two
  // copies in BASE, a third in NEW finds no entry at occurrence 2 and counts as only in NEW.
  for (uint64_t occurrence = 0;; ++occurrence) {
    found = find(run_key(identity, occurrence));
    if (!found || !entries_[*found].matched) break;
  }
  if (!found) {
    ++result_.only_new;
    if (result_.only_new_labels.size() < kShownLabels) result_.only_new_labels.push_back(run.label());
    return;
  }
  Entry& entry = entries_[*found];
  entry.matched = true;
  ++result_.matched;

  MatchedPair pair;
  pair.order = result_.matched;
  pair.label = run.label();
  pair.base = figures_of(entry);
  pair.now = {run.outcome, run.fuel_consumed, run.runtime_signature, run.memory_peak, run.elapsed_seconds};
  PairChanges& c = pair.changes;
  bool base_solved = solved(pair.base.outcome);
  bool new_solved = solved(pair.now.outcome);
  c.answer_lost = base_solved && !new_solved;
  c.answer_gained = !base_solved && new_solved;
  c.outcome = base_solved == new_solved && pair.base.outcome != pair.now.outcome;
  if (auto delta = pair.fuel_delta()) {
    c.fuel = *delta > 0 ? 1 : *delta < 0 ? -1 : 0;
    // Exactly: the rise against tolerance × base / 100, in long double (fuel fits 63 bits).
    c.fuel_beyond_tolerance =
        *delta > 0 && static_cast<long double>(*delta) * 100 > static_cast<long double>(options_.tolerance_percent) *
                                                                   static_cast<long double>(*pair.base.fuel);
  }
  // Compares the optionals themselves, so a signature present on one side only is a change, unlike
  // fuel and memory, which need both figures.
  c.signature = pair.base.signature != pair.now.signature;
  if (pair.base.memory_peak && pair.now.memory_peak && *pair.base.memory_peak != *pair.now.memory_peak) {
    c.memory = *pair.now.memory_peak > *pair.base.memory_peak ? 1 : -1;
  }

  double first = -static_cast<double>(order_++);  // lists of plain changes keep the first ones
  auto& lists = result_.changes;
  if (c.answer_lost) keep(lists[kAnswerLost], pair, first);
  if (c.answer_gained) keep(lists[kAnswerGained], pair, first);
  if (c.outcome) keep(lists[kOutcomeChanged], pair, first);
  // Weighted by the factor of the rise: 50 to 100 weighs 2. A rise from 0 has no ratio and sorts
  // as the worst.
  if (c.fuel > 0) keep(lists[kFuelUp], pair, pair.fuel_ratio().value_or(HUGE_VAL));
  if (c.fuel < 0) {
    auto ratio = pair.fuel_ratio();
    // The inverse ratio, so that a bigger drop weighs more: 100 to 25 gives 0.25 and weighs 4.
    keep(lists[kFuelDown], pair, ratio && *ratio > 0 ? 1 / *ratio : HUGE_VAL);
  }
  if (c.fuel == 0 && pair.fuel_delta()) ++result_.fuel_same;
  if (c.fuel_beyond_tolerance) ++result_.fuel_beyond_tolerance;
  if (c.signature) keep(lists[kSignatureChanged], pair, first);
  if (c.memory != 0) {
    double delta = std::fabs(static_cast<double>(*pair.now.memory_peak) - static_cast<double>(*pair.base.memory_peak));
    keep(lists[c.memory > 0 ? kMemoryUp : kMemoryDown], pair, delta);
  }
  if (c.regression(options_.fail_on)) ++result_.regressions;
  if (base_solved && new_solved && pair.base.fuel && pair.now.fuel) {
    ++result_.solved_by_both;
    result_.base_fuel_sum += static_cast<double>(*pair.base.fuel);
    result_.new_fuel_sum += static_cast<double>(*pair.now.fuel);
    // The logarithm needs both figures above 0; a pair with a 0 still enters the sums, and ratios_
    // counts only those that entered the mean.
    if (*pair.base.fuel > 0 && *pair.now.fuel > 0) {
      log_ratio_sum_ += std::log(static_cast<double>(*pair.now.fuel) / static_cast<double>(*pair.base.fuel));
      ++ratios_;
    }
  }
  // Both sides are counted per matched pair only, so their totals cover the same runs.
  count_side(base_side_, pair.base);
  count_side(new_side_, pair.now);
  if (on_pair) on_pair(pair);
}

ComparisonResult SweepComparison::finish() {
  for (const Entry& entry : entries_) {
    if (entry.matched) continue;
    ++result_.only_base;
    if (result_.only_base_labels.size() < kShownLabels) {
      result_.only_base_labels.push_back(labels_.substr(entry.label_at, entry.label_length));
    }
  }
  for (ChangeList& list : result_.changes) {
    // Sorts indexes rather than the pairs, so that worst and weights are rearranged alike and stay
    // parallel.
    std::vector<size_t> order(list.worst.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (list.weights[a] != list.weights[b]) return list.weights[a] > list.weights[b];
      return list.worst[a].order < list.worst[b].order;
    });
    std::vector<MatchedPair> worst;
    std::vector<double> weights;
    for (size_t k : order) {
      worst.push_back(std::move(list.worst[k]));
      weights.push_back(list.weights[k]);
    }
    list.worst = std::move(worst);
    list.weights = std::move(weights);
  }
  // The geometric mean, as the exponential of the mean logarithm: ratios 2 and 0.5 give 1.
  if (ratios_ > 0) result_.fuel_ratio_geomean = std::exp(log_ratio_sum_ / static_cast<double>(ratios_));
  for (auto [side, totals] : {std::pair{&base_side_, &result_.base_totals}, {&new_side_, &result_.new_totals}}) {
    *totals = side->totals;
    if (totals->runs == 0) continue;
    double limit = side->timeout.value_or(kDefaultTimeLimit);
    double runs = static_cast<double>(totals->runs);
    // A run not solved in time costs twice the limit: with a limit of 5 s, one run solved in 1 s
    // and one unsolved give (1 + 10) / 2 = 5.5.
    totals->par2_seconds = (side->solved_time + 2 * limit * static_cast<double>(totals->runs - totals->solved)) / runs;
    double fuel_limit =
        side->bounded && side->budget ? static_cast<double>(*side->budget) : static_cast<double>(side->largest_fuel);
    totals->par2_fuel = (side->solved_fuel + 2 * fuel_limit * static_cast<double>(side->unsolved)) / runs;
  }
  if (result_.matched > 0) {
    // Settings serve to explain why nothing paired, so a single match drops them.
    result_.base_settings.clear();
    result_.new_settings.clear();
  }
  return result_;
}

}  // namespace kelp_host::compare
