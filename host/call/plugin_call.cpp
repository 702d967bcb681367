#include "host/call/plugin_call.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include "host/call/call_frames.h"
#include "host/call/worker_call.h"
#include "host/process/drain.h"
#include "host/process/isolation.h"
#include "host/sandbox/call_policy.h"
#include "host/sandbox/load_isolation.h"
#include "host/sandbox/sandbox.h"

namespace kelp_host::call {

namespace {

std::unique_ptr<Plugin> load_or_report(const std::string& path, FrameWriter& out) {
  try {
    return Plugin::load(path);
  } catch (const std::exception& error) {
    out.send(kLoadError, error.what());
    return nullptr;
  }
}

// Before a plugin is loaded in a worker: its load-time code runs in the isolation (see
// load_isolation.h); what the kernel refused goes to the runner, which says so once.
sandbox::LoadIsolation isolate_loading(const std::string& plugin_path, FrameWriter& out) {
  sandbox::LoadIsolation isolation = sandbox::enter_load_isolation(plugin_path, false);
  for (const std::string& refused : isolation.refused) out.send(kRefused, refused);
  return isolation;
}

std::unique_ptr<Plugin> load_isolated(const std::string& plugin_path, bool sandboxed, FrameWriter& out) {
  sandbox::LoadIsolation isolation;
  if (sandboxed) isolation = isolate_loading(plugin_path, out);
  std::unique_ptr<Plugin> plugin = load_or_report(plugin_path, out);
  sandbox::end_load_time_processes(isolation);
  return plugin;
}

void worker(const CallOptions& options, const Instance& instance, int fd, pid_t runner, uint64_t nonce) {
  process::isolate_worker(runner, {&fd});
  FrameWriter out(fd, nonce);
  std::unique_ptr<Plugin> loaded;
  const Plugin* plugin = options.preloaded;
  if (plugin == nullptr) {
    loaded = load_isolated(options.plugin_path, options.sandbox, out);
    if (!loaded) return;
    plugin = loaded.get();
  }
  perform_call(*plugin, options, instance, out);
}

// A workers' cgroup for the one worker of a call, given back however the call ends.
struct CgroupLease {
  explicit CgroupLease(const sandbox::CgroupLimits& limits) : cgroup(sandbox::WorkerCgroup::acquire(limits)) {}
  ~CgroupLease() { sandbox::WorkerCgroup::release(cgroup); }
  CgroupLease(const CgroupLease&) = delete;
  CgroupLease& operator=(const CgroupLease&) = delete;
  sandbox::WorkerCgroup* cgroup;
};

process::ChildOptions child_options(uint64_t cap, double timeout_seconds) {
  process::ChildOptions child;
  child.cap = cap;
  child.result_cap = 0;  // the frames are read as they come, not kept
  child.deadline_ns = deadline_after(timeout_seconds);
  return child;
}

}  // namespace

void end_with_parent(pid_t parent) { process::end_with_parent(parent); }

sandbox::CgroupLimits cgroup_limits(const CallOptions& options) {
  if (!options.sandbox) return {};
  return {options.memory_bytes, sandbox::kWorkerProcesses};
}

CgroupCall begin_cgroup_call(sandbox::WorkerCgroup* cgroup) {
  CgroupCall call;
  // Where the peak cannot be counted afresh it would be an earlier worker's: rusage counts then.
  if (cgroup == nullptr || !cgroup->reset_peak()) return call;
  call.cgroup = cgroup;
  call.cpu_ns_before = cgroup->cpu_ns();
  return call;
}

std::optional<CallRecord::CgroupFigures> end_cgroup_call(const CgroupCall& call, bool returned) {
  if (call.cgroup == nullptr) return std::nullopt;
  uint64_t cpu_ns = call.cgroup->cpu_ns();
  CallRecord::CgroupFigures figures;
  figures.kind = call.cgroup->kind();
  figures.cpu_seconds = static_cast<double>(cpu_ns - std::min(cpu_ns, call.cpu_ns_before)) * 1e-9;
  figures.peak_memory_bytes = call.cgroup->peak_memory_bytes();
  figures.oom_kills = returned ? 0 : call.cgroup->new_oom_kills();
  figures.memory_limit = call.cgroup->memory_limit();
  return figures;
}

void prepare_worker_cgroup(const CallOptions& options) { sandbox::WorkerCgroup::prepare_own(cgroup_limits(options)); }

uint64_t deadline_after(double seconds) {
  if (!(seconds > 0)) return 0;
  return process::monotonic_ns() + static_cast<uint64_t>(seconds * 1e9);
}

CallRecord call_plugin(const CallOptions& options, const Instance& instance) {
  CallRecord record;
  pid_t runner = getpid();
  process::become_subreaper();
  uint64_t nonce = call_nonce();
  if (options.sandbox) sandbox::prepare();
  FrameReader reader(instance, nonce, options.report_cap, record);
  process::ChildOptions child = child_options(options.output_cap, options.timeout_seconds);
  // The worker ends by itself after its closing frame; only a corrupted channel or a flood
  // past the cap stops the reading early (and ends the worker).
  child.on_result = [&](const char* bytes, uint64_t size) {
    return reader.feed(bytes, size) && (reader.over_cap() || record.corrupted);
  };
  // The worker and all it starts, its loading included, are held and counted by a cgroup of its
  // own (where the machine offers one), emptied once it has ended.
  CgroupLease lease(cgroup_limits(options));
  sandbox::WorkerCgroup* cgroup = lease.cgroup;
  CgroupCall counted = begin_cgroup_call(cgroup);
  record.child = process::run_in_child(
      [&](int fd) {
        if (cgroup != nullptr) cgroup->join();
        worker(options, instance, fd, runner, nonce);
      },
      child);
  record.child.result_truncated = reader.over_cap();
  reader.finish(process::monotonic_ns());
  if (cgroup != nullptr) cgroup->settle();  // what is left of the worker's processes counts too
  // The kernel's count of the whole worker, its isolation, loading and end included: what the run
  // cost, which no process of it can make smaller.
  record.cgroup = end_cgroup_call(counted, false);
  return record;
}

CallRecord call_help(const std::string& plugin_path, double run_timeout_seconds, bool sandboxed, int stop_fd) {
  // A run's --timeout is a budget for the solver; loading (namespaces, a slow file system, a
  // sanitizer's start) gets at least a floor of its own, so a tight --timeout is not "did not load".
  double timeout_seconds = run_timeout_seconds > 0 ? std::max(run_timeout_seconds, kHelpFloorSeconds) : 0;
  CallRecord record;
  pid_t runner = getpid();
  process::become_subreaper();
  uint64_t nonce = call_nonce();
  Instance none;
  FrameReader reader(none, nonce, 0, record);
  if (sandboxed) sandbox::prepare();  // the filter is compiled before the limits forbid its file
  CallOptions limits;
  limits.sandbox = sandboxed;
  CgroupLease lease(cgroup_limits(limits));
  sandbox::WorkerCgroup* cgroup = lease.cgroup;
  process::ChildOptions child = child_options(1 << 20, timeout_seconds);
  child.stop_fd = stop_fd;
  child.on_result = [&](const char* bytes, uint64_t size) { return reader.feed(bytes, size) && record.corrupted; };
  record.child = process::run_in_child(
      [&](int fd) {
        if (cgroup != nullptr) cgroup->join();
        process::isolate_worker(runner, {&fd});
        FrameWriter out(fd, nonce);
        std::unique_ptr<Plugin> plugin = load_isolated(plugin_path, sandboxed, out);
        if (!plugin) return;
        // Loaded: from here a worker that does not end is its help()'s doing.
        std::string loaded;
        put_word(loaded, 0);
        put_word(loaded, process::monotonic_ns());
        out.send(kBegin, loaded);
        // help() is contained as a call is: no file, no process, no socket.
        if (sandboxed) {
          sandbox::CallPolicy policy;
          policy.timeout_seconds = timeout_seconds;
          policy.result_fd = fd;
          for (const std::string& refused : sandbox::enter_call_sandbox(policy).refused) out.send(kRefused, refused);
        }
        plugin->help();
      },
      child);
  if (record.child.timed_out && !record.load_error) {
    char limit[64];
    std::snprintf(limit, sizeof limit, "%g", timeout_seconds);
    record.load_error = "cannot load plugin " + plugin_path + ": " +
                        (record.started ? "its help() did not end" : "it did not load") + " within " + limit + " s";
  }
  return record;
}

}  // namespace kelp_host::call
