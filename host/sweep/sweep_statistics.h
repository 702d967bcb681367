// The figures of a sweep: per outcome its count, share and the median / 95th percentile / max
// of elapsed time and fuel; the solve rate; PAR-2 scores in time and in fuel.
//
// PAR-2 is the mean per run of the elapsed time (or, asked for, the CPU time) of a solved run
// and twice the time limit for any other (a solved run over the limit counts as unsolved, and is counted apart). The
// limit is the one given, else the sweep's --timeout, else the limit the plugin declares, else the runner's own
// deadline without --timeout (30 s). Fuel PAR-2 is the same with fuel consumed and the fuel budget; when the budget is
// unbounded, its limit is the largest fuel any run of the sweep consumed, so a run that gave up counts as twice the
// longest run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/results/outcome.h"
#include "host/sweep/chunked_array.h"
#include "host/sweep/sweep_run.h"

namespace kelp_host::sweep {

inline constexpr double kDefaultTimeLimitSeconds = 30;

// Where the time limit of PAR-2 comes from.
enum class TimeLimitSource { kGiven, kTimeout, kPlugin, kDefault };
// "--time-limit", "the sweep's --timeout", "the plugin's own", "the runner's default deadline".
const char* time_limit_source_text(TimeLimitSource source);
const char* time_limit_source_name(TimeLimitSource source);  // "given", "timeout", "plugin", "default"

struct Distribution {
  double median = 0;
  double p95 = 0;  // nearest rank
  double max = 0;
};

// nullopt for no values.
std::optional<Distribution> distribution_of(std::vector<double> values);

struct OutcomeFigures {
  std::string outcome;
  uint64_t runs = 0;
  double share = 0;
  std::optional<Distribution> elapsed_seconds;
  std::optional<Distribution> cpu_seconds;        // of the lines that say
  std::optional<Distribution> peak_memory_bytes;  // of the lines that say
  // Fuel consumed; for out_of_fuel runs, which do not return it, the budget they used up.
  std::optional<Distribution> fuel;
  bool fuel_is_budget = false;
  uint64_t distinct_signatures = 0;
};

// {"median", "p95", "max"}, or null; and an outcome's figures, as summaries and reports write them.
nlohmann::ordered_json distribution_json(const std::optional<Distribution>& values);
nlohmann::ordered_json outcome_json(const OutcomeFigures& figures);

struct FuelLimit {
  double value = 0;
  bool from_budget = true;  // false: the largest fuel consumed, the budget being unbounded
};

// A run's term in fuel PAR-2 under `limit`.
double par2_fuel_term(const RunFigures& run, const FuelLimit& limit);

// Values that repeat (CPU time in the microseconds of rusage, peak memory in its kilobytes),
// kept as each distinct value and its count, merged now and then; once merging stops paying
// (most values distinct) they are kept as they come.
class CountedValues {
 public:
  void add(double value);
  [[nodiscard]] bool empty() const { return pending_.empty() && counts_.empty(); }
  // Every value, in no particular order.
  [[nodiscard]] std::vector<double> values() const;

 private:
  void merge();
  std::vector<std::pair<double, uint64_t>> counts_;  // sorted by value
  uint64_t counted_ = 0;                             // the values counts_ stands for
  std::vector<double> pending_;
  ChunkedArray<double> as_they_come_;
  bool merging_ = true;
};

class SweepStatistics {
 public:
  void add(const SweepRun& run);
  // Overrides the time limit that the lines imply.
  void set_time_limit(double seconds) { time_limit_override_ = seconds; }
  // PAR-2 in CPU time (cpu_seconds) rather than the call's elapsed time; a run whose line has
  // no CPU time counts as not solved in time.
  void set_par2_on_cpu_time(bool on) { par2_on_cpu_ = on; }
  [[nodiscard]] bool par2_on_cpu_time() const { return par2_on_cpu_; }

  [[nodiscard]] uint64_t runs() const { return runs_; }
  [[nodiscard]] uint64_t count(const std::string& outcome) const;
  [[nodiscard]] uint64_t count(results::Outcome outcome) const {
    return count(std::string(results::outcome_name(outcome)));
  }
  // The outcomes that occurred: the runner's own in their usual order, then any others by name.
  [[nodiscard]] std::vector<OutcomeFigures> outcomes() const;
  [[nodiscard]] double solve_rate() const;
  [[nodiscard]] double time_limit_seconds() const;
  [[nodiscard]] TimeLimitSource time_limit_source() const;
  // Solved runs slower than the time limit: solved, but unsolved for PAR-2.
  [[nodiscard]] uint64_t solved_past_time_limit() const;
  [[nodiscard]] double par2_seconds() const;
  [[nodiscard]] std::optional<FuelLimit> fuel_limit() const;
  [[nodiscard]] std::optional<double> par2_fuel() const;
  // A run's term in fuel PAR-2 (nullopt without a fuel limit).
  [[nodiscard]] std::optional<double> par2_fuel_of(const RunFigures& run) const;
  // The fuel consumed by every answered run that says, in no order.
  [[nodiscard]] std::vector<double> answered_fuel() const;
  // The runner's time per run beyond the call itself.
  [[nodiscard]] std::optional<Distribution> overhead_seconds() const;

 private:
  // Per outcome only the values its figures are made of: a sweep may have millions of runs.
  struct OutcomeValues {
    uint64_t runs = 0;
    ChunkedArray<double> elapsed_seconds;
    CountedValues cpu_seconds;
    CountedValues peak_memory_bytes;
    ChunkedArray<double> fuel;
    bool fuel_is_budget = false;
    std::vector<uint64_t> signatures;  // made distinct now and then
    size_t distinct_signatures = 0;    // how many of them were, when last made so
  };
  [[nodiscard]] const OutcomeValues* values_of(const std::string& outcome) const;
  // The elapsed seconds (or the fuel) of every answered run: solved and refuted.
  [[nodiscard]] std::vector<double> answered_values(ChunkedArray<double> OutcomeValues::*values) const;
  [[nodiscard]] std::vector<double> answered_values(CountedValues OutcomeValues::*values) const;

  uint64_t runs_ = 0;
  std::map<std::string, OutcomeValues> outcomes_;
  ChunkedArray<double> overhead_seconds_;
  std::optional<double> budget_;            // the largest bounded fuel budget
  std::optional<double> largest_consumed_;  // the most fuel any run consumed
  std::optional<double> time_limit_override_;
  bool par2_on_cpu_ = false;
  std::optional<double> timeout_;       // the smallest --timeout the lines name
  std::optional<double> plugin_limit_;  // the smallest limit the plugin declares, as the lines say
};

}  // namespace kelp_host::sweep
