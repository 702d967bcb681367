// Two sweeps compared run by run, exactly: fuel, signature and memory are deterministic, so any
// difference is a change, not noise. Runs pair by what they ran (ComparedRun::identity), never
// by line position. BASE's runs are kept compactly (a 128-bit key and a few figures each); NEW's
// stream past and are judged as they come, so two sides of a million runs each fit in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/compare/compared_run.h"

namespace kelp_host::compare {

// The kinds of change that --fail-on may choose.
enum class Gate : uint8_t { kAnswers = 1, kFuel = 2, kSignature = 4, kMemory = 8 };

struct CompareOptions {
  double tolerance_percent = 0;  // a run's fuel may rise by this share before it is a regression
  uint8_t fail_on = static_cast<uint8_t>(Gate::kAnswers) | static_cast<uint8_t>(Gate::kFuel);
  size_t worst = 10;  // cases listed per kind of change
};

// One side's figures of a run.
struct Figures {
  std::string outcome;
  std::optional<int64_t> fuel;
  std::optional<uint64_t> signature;
  std::optional<uint64_t> memory_peak;
  std::optional<double> elapsed_seconds;
};

// What changed in a matched pair.
struct PairChanges {
  bool answer_lost = false;  // answered in BASE (solved, or refuted), not in NEW
  bool answer_gained = false;
  bool outcome = false;  // another outcome, but answered on both sides or on neither
  int fuel = 0;          // -1 down, 0 same or not comparable, 1 up
  bool fuel_beyond_tolerance = false;
  bool signature = false;
  int memory = 0;  // -1 down, 0 same or not comparable, 1 up
  [[nodiscard]] bool regression(uint8_t fail_on) const;
};

struct MatchedPair {
  uint64_t order = 0;  // among NEW's matched runs
  std::string label;   // NEW's
  Figures base;
  Figures now;
  PairChanges changes;
  [[nodiscard]] std::optional<int64_t> fuel_delta() const;
  [[nodiscard]] std::optional<double> fuel_ratio() const;
};

// One side's PAR-2 over the matched runs: the time limit its lines imply (--timeout, else 5 s),
// the fuel limit its budget (or, unbounded, its largest fuel).
struct SideTotals {
  uint64_t runs = 0;
  uint64_t solved = 0;
  double par2_seconds = 0;
  std::optional<double> par2_fuel;
};

// The kinds of change, each with its count and worst cases.
struct ChangeList {
  std::string name;  // "answer lost", ...
  uint64_t count = 0;
  std::vector<MatchedPair> worst;  // the worst first
  std::vector<double> weights;     // of each of `worst`: how bad it is
};

struct ComparisonResult {
  uint64_t base_runs = 0;
  uint64_t new_runs = 0;
  uint64_t matched = 0;
  uint64_t only_base = 0;
  uint64_t only_new = 0;
  std::vector<std::string> only_base_labels;  // the first few
  std::vector<std::string> only_new_labels;
  std::set<std::string> base_plugins;  // "path (sha256 …)"
  std::set<std::string> new_plugins;
  std::set<std::string> base_settings;  // the fuel budgets and hyperparameters, when nothing matched
  std::set<std::string> new_settings;
  // answer lost, answer gained, outcome changed, fuel up, fuel down, signature changed, memory peak up, down
  std::vector<ChangeList> changes;
  uint64_t fuel_same = 0;
  uint64_t fuel_beyond_tolerance = 0;
  uint64_t regressions = 0;  // pairs with a change that --fail-on chose
  // Over runs solved by both with fuel on both sides.
  uint64_t solved_by_both = 0;
  double base_fuel_sum = 0;
  double new_fuel_sum = 0;
  std::optional<double> fuel_ratio_geomean;
  SideTotals base_totals;
  SideTotals new_totals;
  CompareOptions options;
  [[nodiscard]] bool failed() const { return regressions > 0 || only_base > 0 || only_new > 0; }
};

class SweepComparison {
 public:
  explicit SweepComparison(CompareOptions options);
  void add_base(const ComparedRun& run);
  // Judges NEW's run against its BASE partner; `on_pair` sees each matched pair as it is made.
  void add_new(const ComparedRun& run, const std::function<void(const MatchedPair&)>& on_pair = {});
  ComparisonResult finish();

 private:
  struct Entry {
    RunKey key;
    int64_t fuel;
    uint64_t signature;
    uint64_t memory_peak;
    double elapsed_seconds;
    uint64_t label_at;  // in labels_
    uint32_t label_length;
    uint16_t outcome;  // in outcomes_
    uint8_t present;   // bits: fuel, signature, memory, elapsed
    bool matched;
  };
  struct Side {
    SideTotals totals;
    double solved_time = 0;
    uint64_t unsolved = 0;
    double solved_fuel = 0;
    std::optional<double> timeout;
    std::optional<uint64_t> budget;
    bool bounded = true;
    int64_t largest_fuel = 0;
  };

  std::optional<size_t> find(const RunKey& key) const;
  void insert(size_t entry);
  void place(size_t entry);
  uint16_t outcome_id(const std::string& name);
  Figures figures_of(const Entry& entry) const;
  static void note_settings(Side& side, const ComparedRun& run);
  // The side's settings, and the plugin and budget the run's sweep names, for the summary.
  static void note_sweep(Side& side, std::set<std::string>& plugins, std::set<std::string>& settings,
                         const ComparedRun& run);
  static void count_side(Side& side, const Figures& figures);
  void keep(ChangeList& list, const MatchedPair& pair, double weight) const;

  CompareOptions options_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // open addressing: entry index + 1, 0 for none
  std::string labels_;
  std::vector<std::string> outcomes_;
  Side base_side_;
  Side new_side_;
  ComparisonResult result_;
  uint64_t order_ = 0;
  double log_ratio_sum_ = 0;
  uint64_t ratios_ = 0;
};

// "answers,fuel" and the like; throws std::invalid_argument naming a word that is none.
uint8_t parse_gates(const std::string& text);

}  // namespace kelp_host::compare
