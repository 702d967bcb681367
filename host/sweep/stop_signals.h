// SIGINT, SIGTERM and SIGHUP as a request to stop a sweep in good order: while an instance is
// alive, each of them only writes its number to a pipe that the sweep's poll loop watches, so
// that the runner stops handing out runs, ends its workers and keeps what has finished.
// Processes forked meanwhile put the default actions back (end_with_parent).
#pragma once

#include <csignal>

#include "host/process/unique_fd.h"

namespace kelp_host::sweep {

class StopSignals {
 public:
  // Throws std::runtime_error when the pipe cannot be made. One at a time.
  StopSignals();
  ~StopSignals();  // the previous actions come back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable once a signal has come.
  [[nodiscard]] process::UniqueFd& fd() { return read_end_; }
  // The first signal that came, 0 if none.
  [[nodiscard]] static int caught();

 private:
  process::UniqueFd read_end_;
  process::UniqueFd write_end_;
  struct sigaction previous_[3]{};
};

}  // namespace kelp_host::sweep
