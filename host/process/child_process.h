// Running work in a forked child, so that whatever the plugin does there (exit, abort, crash)
// the parent observes it: exit status or signal, what it printed, and a result channel.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "host/process/unique_fd.h"

namespace kelp_host::process {

struct ChildResult {
  bool exited = false;  // ended through exit(); `exit_status` holds the status
  int exit_status = -1;
  int signal = 0;          // the signal that ended it, when not exited
  bool timed_out = false;  // the parent's deadline passed and it killed the child's group
  std::string out;         // its standard output (the first `cap` bytes)
  std::string err;         // its standard error (the first `cap` bytes)
  std::string out_tail;    // past those, the last `cap` bytes of each
  std::string err_tail;
  uint64_t out_dropped = 0;  // bytes between head and tail, kept nowhere
  uint64_t err_dropped = 0;
  std::string result;  // what the body wrote to its result descriptor
  bool out_truncated = false;
  bool err_truncated = false;
  bool result_truncated = false;
  double elapsed_seconds = 0;  // from fork to the end of the child
  // From wait4: the CPU time (user + system) of the child and of the descendants it waited
  // for, and the largest resident set among them; 0 until it has been reaped.
  double cpu_seconds = 0;
  uint64_t peak_memory_bytes = 0;
};

struct ChildOptions {
  uint64_t cap = 1 << 20;            // of each captured stream's head and of its tail
  uint64_t result_cap = UINT64_MAX;  // of the result kept (the rest is read and dropped)
  uint64_t deadline_ns = 0;          // monotonic_ns() past which the child is killed; 0 = none
  // Sees the result stream as it arrives; true stops the wait (the child is then killed).
  std::function<bool(const char* bytes, uint64_t size)> on_result;
  // A byte readable here (a stop signal's) stops the wait as the deadline would; -1: none.
  int stop_fd = -1;
};

// Forks; in the child runs `body(result_fd)` with standard output and error captured, then
// flushes and exits with status 0. The parent collects everything; past the deadline it
// kills the child's process group (the body should have made one, see isolate_worker).
// Throws std::runtime_error when the pipes or the child cannot be made (nothing is left open).
ChildResult run_in_child(const std::function<void(int result_fd)>& body, const ChildOptions& options);
ChildResult run_in_child(const std::function<void(int result_fd)>& body, uint64_t cap = 1 << 20,
                         uint64_t result_cap = UINT64_MAX);

struct DrainStream;

// Follows a running child through its pipes until a stream's on_bytes stops the drain (true:
// the child runs on, untouched), or the child ends or the deadline passes (false: it has been
// ended as end_child does). The child's own end counts, not its pipes', which children of its
// own may still hold. `pidfd` is the child's, for a caller that follows it again and again (it
// is closed once the child has ended); one is opened for this follow alone when it is null.
bool follow_child(pid_t pid, std::span<DrainStream> pipes, uint64_t deadline_ns, ChildResult& result,
                  UniqueFd* pidfd = nullptr);

// Kills the child's process group, reaps it into `result`, kills the strays it left (in a
// subreaper), then reads what is left in its pipes without waiting.
void end_child(pid_t pid, std::span<DrainStream> pipes, ChildResult& result);

// User plus system time of a resource usage record, in seconds.
double cpu_seconds_of(const struct rusage& usage);

// Waits for `pid` and records how it ended in `result`.
void wait_for_child(pid_t pid, ChildResult& result);

// A stream as kept: its head, then (when some was dropped) a marker and its tail.
std::string joined_capture(const std::string& head, const std::string& tail, uint64_t dropped);

}  // namespace kelp_host::process
