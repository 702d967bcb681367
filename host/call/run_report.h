// The runner's judgement of one call: its outcome, every report checked against the
// instance, and the figures read from the plugin, as JSON and as a short summary for people.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/call/call_frames.h"
#include "host/call/call_worker.h"
#include "host/call/plugin_call.h"
#include "host/failure.h"
#include "host/instance.h"
#include "host/results/outcome.h"
#include "host/text/json_text.h"

namespace kelp_host::call {

// The plugin did not load or lacks an export: the user named the wrong file.
class PluginLoadError : public BadInput {
 public:
  explicit PluginLoadError(const std::string& message) : BadInput(message) {}
};

using results::Outcome;

struct RunReport {
  Outcome outcome = Outcome::kCrashed;
  std::string error;  // kError: the plugin's message; otherwise what went wrong
  CallRecord call;
  std::vector<std::string> violations;        // kViolation: each thing that disagreed
  std::optional<uint64_t> runtime_signature;  // from the globals, or the exhaustion line
  double wall_seconds = 0;                    // the whole run: worker, call, pipes, checks
  // The call's CPU time (user + system) in its worker, and the worker's peak memory: from its
  // cgroup where it had one (every process of the worker; the peak of this call), else its
  // resident set from getrusage and wait4 (for a worker that makes many calls, its peak so far).
  double cpu_seconds = 0;
  uint64_t peak_memory_bytes = 0;
  const char* usage_measured_by = "rusage";  // "cgroup v1", "cgroup v2" or "rusage"
};

// Runs the call, in `worker` when given (made with these options) or else in a worker of its
// own, and judges it. Throws PluginLoadError when the plugin does not load (unless
// options.load_error_ends_run), std::runtime_error
// when the system cannot make the worker; whatever else happens is this run's outcome.
RunReport run_plugin(const CallOptions& options, const Instance& instance, CallWorker* worker = nullptr);
// The same, doing `meanwhile` while the call runs in `worker` (before it, without one). The
// run's wall time leaves out what `meanwhile` took beyond the call.
RunReport run_plugin(const CallOptions& options, const Instance& instance, CallWorker* worker,
                     const std::function<void()>& meanwhile);

// The signature in the exhaustion line "Runtime signature: N" (the last one printed).
std::optional<uint64_t> parse_exhaustion_signature(const std::string& out);

// The report's fields (the documented fields of `kelp run --json`), written as members of the
// object `out` has open.
void write_report_fields(const Instance& instance, const RunReport& report, text::JsonText& out);
// The report as one JSON object's text, on one line (without its end).
std::string report_json(const Instance& instance, const RunReport& report);

// A short human-readable summary: the instance, each report and its check, the figures.
void print_report(std::ostream& out, const Instance& instance, const RunReport& report);

// "0110…" for an assignment, variable 1 first.
std::string assignment_bits(const std::vector<uint8_t>& assignment);

}  // namespace kelp_host::call
