// The closing table of a sweep: counts per outcome, median / 95th percentile / max of the
// call's elapsed time, of fuel consumed and of the runner's own time per run, and the
// distinct runtime signatures per outcome. Built from the JSON lines, so merged shards
// summarise the same way as one run.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelp_host::run {

class BenchSummary {
 public:
  void add(const nlohmann::ordered_json& line);
  // The fields of a line that add() reads: a line cut down to them counts the same.
  static const std::vector<std::string>& fields();
  void print(std::ostream& out) const;
  [[nodiscard]] uint64_t runs() const { return runs_; }
  [[nodiscard]] uint64_t count(const std::string& outcome) const;

 private:
  uint64_t runs_ = 0;
  std::map<std::string, uint64_t> outcomes_;
  std::map<std::string, std::set<uint64_t>> signatures_;
  std::vector<double> elapsed_;
  std::vector<double> fuel_;
  std::vector<double> overhead_;  // the runner's time per run beyond the call itself
};

}  // namespace kelp_host::run
