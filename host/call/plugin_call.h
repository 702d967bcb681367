// One call of a plugin's entry_point in a forked worker: the plugin is loaded only there, so
// a budget exhaustion, an abort or a crash never takes the runner down. The worker streams
// back every reported solution as it arrives, so reports made before a crash are kept, and
// the runner ends it (its whole process group) at the deadline, whatever it does.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "host/call/call_record.h"
#include "host/instance.h"
#include "host/sandbox/cgroup.h"

namespace kelp_host::call {

// `instance` is only read; the worker hands the plugin a record over its own copy.
CallRecord call_plugin(const CallOptions& options, const Instance& instance);

// Loads the plugin in a worker and calls its `help`; the record's child output holds the text.
// With `sandboxed` the loading is isolated and help() runs under a call's sandbox. A plugin
// that does not load and answer within `timeout_seconds` (but never less than kHelpFloorSeconds;
// 0 is no limit) gives a load error; a byte readable on
// `stop_fd` (when >= 0) ends the worker at once (the record's child then says it timed out).
inline constexpr double kHelpFloorSeconds = 5;
CallRecord call_help(const std::string& plugin_path, double timeout_seconds = kDefaultTimeoutSeconds,
                     bool sandboxed = true, int stop_fd = -1);

// The limits of a worker's cgroup: the sandbox's memory and process limits, none without it.
sandbox::CgroupLimits cgroup_limits(const CallOptions& options);

// A call counted by the workers' cgroup: begun before the call is handed to its worker (the
// peak counted afresh), ended once the call has returned or its worker has ended.
struct CgroupCall {
  sandbox::WorkerCgroup* cgroup = nullptr;  // null: none, or none that can count this call alone
  uint64_t cpu_ns_before = 0;
};
CgroupCall begin_cgroup_call(sandbox::WorkerCgroup* cgroup);
// `returned`: the call returned in a worker that lives on, which the kernel therefore did not
// end at the memory limit (its kills are not asked for).
std::optional<CallRecord::CgroupFigures> end_cgroup_call(const CgroupCall& call, bool returned);

// Makes this process's workers' cgroup now, while it still sees the hierarchy: a process forked
// from a runner that enters a load-time isolation and forks workers after does this first.
void prepare_worker_cgroup(const CallOptions& options);

// Called first in every forked helper process (see process::end_with_parent).
void end_with_parent(pid_t parent);

// The steady-clock deadline `seconds` from now; 0 (none) for 0 seconds.
uint64_t deadline_after(double seconds);

}  // namespace kelp_host::call
