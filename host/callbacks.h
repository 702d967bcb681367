// Solution callbacks for hosts: record every reported assignment, optionally answering
// chosen reports with an error object (which the plugin must release and ignore).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kelp/plugin_abi.h"

namespace kelp_host {

class RecordingCallback {
 public:
  RecordingCallback();
  // Reports numbered from 1 that are answered with an error object.
  void fail_reports(std::set<uint64_t> report_numbers) { failing_ = std::move(report_numbers); }

  [[nodiscard]] void* data() { return this; }
  [[nodiscard]] const kelp_callback_ops& ops() const { return ops_; }
  [[nodiscard]] const std::vector<std::vector<uint8_t>>& solutions() const { return solutions_; }

 private:
  static kelp_error* invoke(void* data, const kelp_solution* solution);
  kelp_callback_ops ops_{};
  std::set<uint64_t> failing_;
  std::vector<std::vector<uint8_t>> solutions_;
};

}  // namespace kelp_host
