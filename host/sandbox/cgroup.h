// A control group for the workers of a process, where the machine lets it make one below its
// own: a memory and a process-count limit that hold for a worker and everything it starts, and
// the worker's CPU time and peak memory as the kernel counts them (every process of it,
// whatever they do to their own resource usage). cgroup v2 where the unified hierarchy has the
// memory and pids controllers for us, else v1 where those and cpuacct are mounted; else none,
// said once, and the figures come from getrusage and wait4.
//
// A process puts each worker in a cgroup of its own for as long as it runs, taken from the
// process's pool (made when none is free, and emptied between workers). A process that enters a
// load-time isolation (whose file view has no /sys) makes its one first, and then holds only
// descriptors of its cgroup's files, none of a folder: load-time code there reaches nothing else
// of the hierarchy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelp_host::sandbox {

// Processes a worker may have at once: the loading's own (a waiting process, the first of its
// PID namespace, the worker) and room for load-time code, whose processes end after it.
inline constexpr uint64_t kWorkerProcesses = 64;

struct CgroupLimits {
  uint64_t memory_bytes = 0;  // resident and cached memory; 0: none
  uint64_t processes = 0;     // 0: none
  bool operator==(const CgroupLimits&) const = default;
};

struct CgroupUsage {
  uint64_t cpu_ns = 0;             // user + system, of every process it held so far
  uint64_t peak_memory_bytes = 0;  // since it was made, or since reset_peak
  uint64_t oom_kills = 0;          // processes the kernel ended at the memory limit so far
};

// The folders of a process's own cgroups, from its /proc/self/cgroup and /proc/self/mountinfo:
// the unified hierarchy's (v2) and each v1 controller's, where mounted and visible ("" or absent
// otherwise).
struct OwnCgroups {
  std::string unified;
  std::map<std::string, std::string> v1;  // by controller
};
OwnCgroups own_cgroups(const std::string& proc_cgroup, const std::string& mountinfo);

// "cgroup v2" or "cgroup v1" when this process can make cgroups, "" when not. Found once per
// process (and inherited by the processes it forks); the first time, empty cgroups named for a
// process that no longer runs (a runner that was killed) are removed, and where none can be
// made, standard error says why, once.
const char* cgroup_kind();

// Removes the empty cgroups named for a process that no longer runs (of this process's
// workers' kind): what a runner that was killed left, and a sweep's worker processes, which end
// without clean-up. Done at the start and the exit of every process that finds cgroup_kind().
void remove_stale_cgroups();

class WorkerCgroup {
 public:
  // A cgroup of this process's for one worker, with `limits` (set anew when they change, where
  // the process still sees the hierarchy), until release(); null where cgroups are not in use or
  // none could be made (said once). All are removed when the process that found cgroup_kind()
  // exits.
  static WorkerCgroup* acquire(const CgroupLimits& limits);
  // Its worker has ended: what is left of it is ended, and the cgroup is free (null: nothing).
  static void release(WorkerCgroup* cgroup);
  // In a process forked from one that has cgroups of its own: makes one of its own now, before
  // it enters a load-time isolation, never using the parent's.
  static void prepare_own(const CgroupLimits& limits);

  [[nodiscard]] const char* kind() const { return v2_ ? "cgroup v2" : "cgroup v1"; }
  [[nodiscard]] uint64_t memory_limit() const { return limits_.memory_bytes; }
  [[nodiscard]] const std::vector<std::string>& folders() const { return dirs_; }

  // In a freshly forked worker, before anything else: moves the calling process in. Returns
  // false when the kernel refused.
  bool join() const;
  [[nodiscard]] CgroupUsage usage() const;
  // Parts of usage(), for a worker's calls one after another, each read of a cgroup file being
  // a system call of some microseconds.
  [[nodiscard]] uint64_t cpu_ns() const;
  [[nodiscard]] uint64_t peak_memory_bytes() const;
  // The processes the kernel ended at the memory limit since acquire() or the last ask.
  uint64_t new_oom_kills() const;
  // The peak is counted afresh from now on; false where the kernel cannot (v2 before Linux 6.12).
  bool reset_peak() const;
  // Once a worker has ended: ends what is left of it (the kernel ends a PID namespace's processes
  // a moment after its first), so that the cgroup is empty for the next.
  void settle() const;

  WorkerCgroup(const WorkerCgroup&) = delete;
  WorkerCgroup& operator=(const WorkerCgroup&) = delete;
  WorkerCgroup() = default;

 private:
  friend struct CgroupSite;
  bool v2_ = false;
  bool busy_ = false;  // a worker runs in it
  CgroupLimits limits_;
  std::vector<std::string> dirs_;  // memory, pids, cpuacct (v1) or the one (v2)
  std::vector<int> procs_fds_;     // their cgroup.procs, read and written
  int cpu_fd_ = -1;                // cpuacct.usage or cpu.stat
  int peak_fd_ = -1;               // memory.max_usage_in_bytes or memory.peak (reset through it)
  int events_fd_ = -1;             // memory.oom_control or memory.events
  mutable uint64_t oom_kills_seen_ = 0;
};

}  // namespace kelp_host::sandbox
