// What a call in a worker is asked to do, and what came back from it: shared by the one-call
// worker, the worker that makes many calls, and the frames they send.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/process/child_process.h"

namespace kelp_host::run {

// A budget so large that no call can exhaust it.
inline constexpr int64_t kUnboundedFuel = INT64_MAX;

struct CallOptions {
  std::string plugin_path;
  std::optional<int64_t> fuel = kUnboundedFuel;  // nullopt: keep the plugin's built-in budget
  std::optional<std::string> hyperparameters;    // nullopt: the absent record
  uint64_t output_cap = 1 << 20;                 // bytes of the worker's stdout and stderr kept
  uint64_t report_cap = uint64_t{1} << 30;       // bytes of reports kept; a worker that sends more has failed
  double timeout_seconds = 0;                    // > 0: the worker is ended by SIGALRM after this long
  // A plugin this process loaded but never called: each worker then calls its own copy of it
  // (as it stood after loading) instead of loading it anew. Only a process that is itself
  // disposable, such as a bench worker, should hold one.
  const Plugin* preloaded = nullptr;
  // One-call workers only (call_plugin): runs in the worker once the call is over, after its
  // closing frame, or from the exit handlers when the call ends the worker through exit() (an
  // exhausted budget). It may send frames of its own on `fd`; parse_frames skips them.
  std::function<void(const Plugin& plugin, int fd)> on_call_end;
};

// What came back from the worker, before any judgement.
struct CallRecord {
  std::optional<std::string> load_error;  // the plugin did not load (or lacks an export)
  bool started = false;                   // entry_point was entered
  int64_t fuel_budget = 0;                // __fuel_remaining just before the call
  bool returned = false;                  // entry_point returned
  std::optional<std::string> error;       // its error message, when it returned one
  Globals globals{};                      // after the call (valid when returned)
  double elapsed_seconds = 0;             // the call itself (up to the worker's end if it never returned)
  std::vector<std::vector<uint8_t>> solutions;
  process::ChildResult child;
};

}  // namespace kelp_host::run
