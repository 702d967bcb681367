// A sweep's lines on a stream in sweep order as they finish: each is written as soon as every
// run before it in the shard has finished, so a long sweep's output grows as it goes and an
// interrupted one has written its whole finished prefix (flush_all() adds the rest).
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "host/sweep/line_sink.h"
#include "host/sweep/sweep_plan.h"

namespace kelp_host::sweep {

class OrderedOutput : public LineSink {
 public:
  OrderedOutput(std::ostream& out, const SweepPlan& plan) : out_(out), plan_(plan), next_(plan.first_place()) {}
  [[nodiscard]] bool kept(uint64_t) const override { return false; }
  [[nodiscard]] uint64_t kept_count() const override { return 0; }
  void append(uint64_t place, std::string_view line) override;
  void flush() override;
  // Writes the lines still waiting for an earlier one, in order, and flushes.
  void flush_all();
  [[nodiscard]] uint64_t written() const { return written_; }

 private:
  std::ostream& out_;
  const SweepPlan& plan_;
  std::optional<uint64_t> next_;
  std::map<uint64_t, std::string> waiting_;
  uint64_t written_ = 0;
};

}  // namespace kelp_host::sweep
