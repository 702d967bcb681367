// The progress of a sweep on standard error: done/total, the outcomes so far, the time taken,
// the rate and an estimate of the time left. On a terminal one bar redrawn in place, on a timer
// (the runner calls tick() four times a second) and at the end; elsewhere a plain line each
// tenth, with no control sequences, for logs.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "host/sweep/bench_summary.h"

namespace kelp_host::sweep {

class BenchProgress {
 public:
  // `done_before`: runs kept from an earlier, interrupted sweep (they do not count in the rate).
  BenchProgress(std::ostream& out, bool tty, uint64_t total, uint64_t done_before);
  [[nodiscard]] bool tty() const { return tty_; }
  void start(const BenchSummary& summary);
  void finished(uint64_t done, const BenchSummary& summary);  // a run has finished
  void tick(const BenchSummary& summary);                     // the terminal's timer
  void close(const BenchSummary& summary);                    // the sweep ended, or stopped

 private:
  void draw(const BenchSummary& summary, bool last);
  [[nodiscard]] std::string line(const BenchSummary& summary) const;

  std::ostream& out_;
  bool tty_;
  uint64_t total_;
  uint64_t done_before_;
  uint64_t done_ = 0;
  uint64_t last_tenth_ = UINT64_MAX;
  bool closed_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// "4.2 s", "3m05s", "2h07m": a span of time as a person reads it.
std::string format_duration(double seconds);

}  // namespace kelp_host::sweep
