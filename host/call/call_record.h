// What a call in a worker is asked to do, and what came back from it: shared by the one-call
// worker, the worker that makes many calls, and the frames they send.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/host_allocator.h"
#include "host/plugin.h"
#include "host/process/child_process.h"
#include "host/sandbox/cgroup.h"

namespace kelp_host::call {

// A budget so large that no call can exhaust it.
inline constexpr int64_t kUnboundedFuel = INT64_MAX;

// The runner's own limit on a run by default: well above the plugin's own 5 seconds, so that
// it only ends runs that would never end.
inline constexpr double kDefaultTimeoutSeconds = 30;

// The checker's limit on a claim of unsatisfiability by default: a minute, long enough for the
// instances a plugin refutes within its own few seconds.
inline constexpr double kDefaultRefutationCheckSeconds = 60;

struct CallOptions {
  std::string plugin_path;
  std::optional<int64_t> fuel = kUnboundedFuel;  // nullopt: keep the plugin's built-in budget
  std::optional<std::string> hyperparameters;    // nullopt: the absent record
  uint64_t output_cap = 1 << 20;                 // bytes kept of the head and of the tail of stdout and stderr
  uint64_t report_cap = uint64_t{1} << 30;       // bytes of reports; a worker that sends more has failed
  // The runner kills the worker's process group when a run has not ended after this long
  // (from the request; for a worker made for the run, loading included). 0: no limit.
  double timeout_seconds = kDefaultTimeoutSeconds;
  // The limit of the independent solver that checks a claim of unsatisfiability (> 0).
  double refutation_check_seconds = kDefaultRefutationCheckSeconds;
  bool timeout_given = false;  // set by a user rather than the default (a sweep's lines name it then)
  bool sandbox = true;         // resource limits and the system-call filter around the call
  uint64_t address_space_bytes = uint64_t{4} << 30;  // the sandbox's limit of a worker's address space
  // The sandbox's limit of a worker's memory (resident and cached, every process of it), held by
  // its cgroup where it has one; 0: none.
  uint64_t memory_bytes = uint64_t{4} << 30;
  // A plugin this process loaded but never called: each worker then calls its own copy of it
  // (as it stood after loading) instead of loading it anew. Only a process that is itself
  // disposable, such as a bench worker, should hold one.
  const Plugin* preloaded = nullptr;
  // A plugin that does not load in the worker ends that run as `crashed` (its load error as the
  // run's error) instead of failing it as bad input: for a sweep, whose start has loaded it.
  bool load_error_ends_run = false;
  // Runs in the worker once per call: when the call has returned, just before its closing
  // frame, or from the exit handlers when the call ends the worker through exit() (an
  // exhausted budget). What it gives `send` reaches the runner as CallRecord::extra.
  std::function<void(const Plugin& plugin, const std::function<void(const std::string&)>& send)> on_call_end;
};

// One report as the runner keeps it: its number (from 1), the assignment, and its check. A
// report whose length is not the instance's variable count is invalid whatever it holds, and
// only its length and digest are kept, so that a plugin cannot size the runner's memory or lines.
struct KeptReport {
  std::vector<uint8_t> assignment;  // empty when the bits were not kept
  bool valid = false;
  uint64_t length = 0;  // of the report as sent
  std::string sha256;   // of the report, in hex, when the bits were not kept
  [[nodiscard]] bool bits_kept() const { return sha256.empty(); }
};

// The reports of a call, checked as they arrive: all are counted, but only the first, the
// last and the first and last valid ones are kept, so that a flood costs no memory.
struct ReportLog {
  uint64_t count = 0;
  uint64_t valid = 0;
  std::map<uint64_t, KeptReport> kept;  // by report number
  void add(std::vector<uint8_t> assignment, bool valid);
  // A report of the wrong length: invalid, known by its length and digest.
  void add_unkept(uint64_t length, std::string sha256);
  [[nodiscard]] const KeptReport* last() const { return kept.empty() ? nullptr : &kept.rbegin()->second; }
};

// The plugin's figures and the host's, sent when the call returns.
struct CallFigures {
  Globals globals{};                    // as the plugin left them
  Ledger ledger;                        // the host allocator's count of the call
  std::vector<std::string> violations;  // what the worker found wrong in the call itself
};

// What came back from the worker, before any judgement.
struct CallRecord {
  std::optional<std::string> load_error;  // the plugin did not load (or lacks an export)
  bool started = false;                   // entry_point was entered
  int64_t fuel_budget = 0;                // __fuel_remaining just before the call
  bool returned = false;                  // entry_point returned
  std::optional<std::string> error;       // its error message, when it returned one
  CallFigures figures;                    // valid when returned
  double elapsed_seconds = 0;             // the call itself (up to the worker's end if it never returned)
  ReportLog reports;
  uint64_t unsatisfiable_claims = 0;          // claims that the instance is unsatisfiable (the worker sends one)
  std::optional<std::string> corrupted;       // the result channel carried what no worker sends
  std::optional<std::string> worker_failure;  // the worker's own code failed (its message)
  std::vector<std::string> sandbox_refused;   // mechanisms of the sandbox the kernel refused
  std::optional<std::string> extra;           // what CallOptions::on_call_end sent
  // The worker's own CPU time when the call began, and when it returned (with the worker's
  // peak resident set then), from getrusage in the worker.
  double cpu_at_begin = 0;
  std::optional<double> cpu_at_return;
  uint64_t peak_memory_at_return = 0;
  // The call as the worker's cgroup counted it, when it had one: the CPU time of its processes
  // over the call, the peak of their memory, and processes the kernel ended at the memory limit.
  struct CgroupFigures {
    const char* kind = "";  // "cgroup v1" or "cgroup v2"
    double cpu_seconds = 0;
    uint64_t peak_memory_bytes = 0;
    uint64_t oom_kills = 0;
    uint64_t memory_limit = 0;
  };
  std::optional<CgroupFigures> cgroup;
  process::ChildResult child;
};

}  // namespace kelp_host::call
