// The closing summary of a sweep, built from its JSON lines, so merged shards summarise the
// same way as one run: the figures of SweepStatistics, the runner's own time per run and the
// distinct runtime signatures per outcome, and whether the lines form one whole sweep. As a
// table for people, as one JSON object, or as CSV (a row per outcome, then one for all runs).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/sweep/instance_statistics.h"
#include "host/sweep/sweep_check.h"
#include "host/sweep/sweep_statistics.h"

namespace kelp_host::sweep {

enum class SummaryFormat { kText, kJson, kCsv };

class BenchSummary {
 public:
  // Throws std::invalid_argument for a line that is not an object with a string "outcome".
  void add(const nlohmann::ordered_json& line);
  void add(const sweep::SweepRun& run);
  // The fields of a line that add() reads: a line cut down to them counts the same.
  static const std::vector<std::string>& fields();
  void set_time_limit(double seconds) { statistics_.set_time_limit(seconds); }
  void set_par2_on_cpu_time(bool on) { statistics_.set_par2_on_cpu_time(on); }
  // Whether the instances' labels are kept, for print_per_instance(), print_run_lengths() and
  // print() as JSON: a million instances' labels weigh more than their figures.
  void set_instance_labels(bool keep) { instances_.set_keep_labels(keep); }

  void print(std::ostream& out, SummaryFormat format = SummaryFormat::kText) const;
  // A row per instance: runs, solved, success rate, quartiles of fuel and time to solve.
  void print_per_instance(std::ostream& out, SummaryFormat kind) const;
  // The run-length distribution in fuel, pooled and per instance: as CSV (scope, instance,
  // fuel, share) but for kJson.
  void print_run_lengths(std::ostream& out, SummaryFormat format) const;
  [[nodiscard]] const sweep::InstanceStatistics& instance_statistics() const { return instances_; }
  [[nodiscard]] uint64_t runs() const { return statistics_.runs(); }
  [[nodiscard]] uint64_t count(const std::string& outcome) const { return statistics_.count(outcome); }
  [[nodiscard]] uint64_t count(results::Outcome outcome) const { return statistics_.count(outcome); }
  [[nodiscard]] std::vector<std::string> problems() const { return check_.problems(); }
  [[nodiscard]] const sweep::SweepStatistics& statistics() const { return statistics_; }

 private:
  void print_text(std::ostream& out) const;
  void print_json(std::ostream& out) const;
  void print_csv(std::ostream& out) const;

  sweep::SweepStatistics statistics_;
  sweep::SweepCheck check_;
  sweep::InstanceStatistics instances_;
};

}  // namespace kelp_host::sweep
