// Solution callbacks for hosts: record every reported assignment and every claim that the
// challenge is unsatisfiable, optionally answering chosen reports with an error object (which
// the plugin must release and ignore).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "kelp/plugin_abi.h"

namespace kelp_host {

class RecordingCallback {
 public:
  // Takes each report the moment it is made, in place of the list of solutions (a worker
  // hands them on at once, so that a crash later loses none).
  using ReportSink = std::function<void(const uint8_t* assignment, uint64_t length)>;

  RecordingCallback();
  explicit RecordingCallback(ReportSink sink);
  // Reports numbered from 1 that are answered with an error object.
  void fail_reports(std::set<uint64_t> report_numbers) { failing_ = std::move(report_numbers); }

  // Passes the plain table, as a host that takes no unsatisfiability claim does.
  void refuse_claims() { ops_.base.reserved[0] = nullptr; }

  [[nodiscard]] void* data() { return this; }
  [[nodiscard]] const kelp_callback_ops& ops() const { return ops_.base; }
  [[nodiscard]] const std::vector<std::vector<uint8_t>>& solutions() const { return solutions_; }
  // How many times the plugin claimed that the challenge is unsatisfiable.
  [[nodiscard]] uint64_t unsatisfiable_claims() const { return claims_; }

 private:
  static kelp_error* invoke(void* data, const kelp_solution* solution);
  static kelp_error* claim_unsatisfiable(void* data);
  kelp_callback_ops_claims ops_{};
  uint64_t claims_ = 0;
  ReportSink sink_;
  uint64_t reports_ = 0;
  std::set<uint64_t> failing_;
  std::vector<std::vector<uint8_t>> solutions_;
};

}  // namespace kelp_host
