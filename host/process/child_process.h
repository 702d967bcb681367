// Running work in a forked child, so that whatever the plugin does there (exit, abort, crash)
// the parent observes it: exit status or signal, what it printed, and a result channel.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kelp_host::process {

struct ChildResult {
  bool exited = false;    // ended through exit(); `exit_status` holds the status
  int exit_status = -1;
  int signal = 0;         // the signal that ended it, when not exited
  std::string out;        // its standard output (kept up to the cap)
  std::string err;        // its standard error (kept up to the cap)
  std::string result;     // what the body wrote to its result descriptor
  bool out_truncated = false;
  bool err_truncated = false;
  bool result_truncated = false;
  double elapsed_seconds = 0;  // from fork to the end of the child
};

// Forks; in the child runs `body(result_fd)` with standard output and error captured, then
// flushes and exits with status 0. The parent collects everything. Each captured stream
// keeps at most `cap` bytes, the result at most `result_cap` (the rest is read and dropped).
// Throws std::runtime_error when the pipes or the child cannot be made (nothing is left open).
ChildResult run_in_child(const std::function<void(int result_fd)>& body, uint64_t cap = 1 << 20,
                         uint64_t result_cap = UINT64_MAX);

// Waits for `pid` and records how it ended in `result`.
void wait_for_child(pid_t pid, ChildResult& result);

}  // namespace kelp_host::process
