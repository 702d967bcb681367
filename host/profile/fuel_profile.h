// Where a call's fuel went: one call of a plugin's profiling form (lib<NAME>-profile.so) in a
// forked worker, as `kelp run` makes it, and the profile that the worker reads from the
// plugin once the call is over (or from its exit handlers, when the budget ran out) and sends
// back as one more frame. The runner checks every index of it before use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/call/plugin_call.h"
#include "host/call/run_report.h"
#include "host/failure.h"
#include "host/instance.h"
#include "host/plugin.h"

namespace kelp_host::profile {

struct ProfiledFunction {
  std::string name;       // demangled, without return type and parameters
  std::string signature;  // demangled in full
  std::string file;       // empty without debug information
  uint32_t line = 0;
  uint64_t calls = 0;
  uint64_t self_fuel = 0;       // charged by its own blocks
  uint64_t inclusive_fuel = 0;  // charged while it was on the call path (a recursion counted once)
};

struct ProfiledBlock {
  size_t function = 0;  // index into FuelProfile::functions
  std::string file;
  uint32_t line = 0;
  uint32_t column = 0;
  uint64_t weight = 0;
  uint64_t executions = 0;
  uint64_t fuel = 0;  // weight × executions
};

// One call path (outermost function first) and the fuel that its last function charged on it.
struct ProfiledPath {
  std::vector<size_t> functions;
  uint64_t fuel = 0;
};

struct FuelProfile {
  std::vector<ProfiledFunction> functions;  // by self fuel, then calls, descending; then by name
  std::vector<ProfiledBlock> blocks;        // blocks that ran, by fuel, descending
  std::vector<ProfiledPath> paths;          // paths that charged, in the order of their folded lines
  uint64_t total_fuel = 0;                  // the sum of all self fuel: everything the call charged
  uint64_t block_fuel = 0;                  // the sum over the blocks (the same, for one thread)
  bool nodes_exhausted = false;             // the plugin's path store was full: some paths are merged
  bool depth_limited = false;               // some paths were deeper than the plugin keeps
};

struct ProfileReport {
  call::RunReport run;
  FuelProfile profile;
  int64_t fuel_remaining = 0;  // the budget's remainder when the profile was read
  [[nodiscard]] int64_t fuel_consumed() const { return run.call.fuel_budget - fuel_remaining; }
};

// Worker side (a CallOptions::on_call_end hook): reads the profile of the plugin at `path`,
// loaded in this process as `plugin`, and hands it to `send` as one payload.
void send_profile(const std::string& path, const Plugin& plugin, const std::function<void(const std::string&)>& send);

// Runner side: the profile frame's payload, checked; throws std::runtime_error when it is malformed.
FuelProfile parse_profile(const std::string& payload, int64_t* fuel_remaining);

// One call, judged as run_plugin judges it, and its profile. Throws std::runtime_error when the
// plugin does not load or is not a profiling form, and when no profile came back (the report
// says why: the worker crashed, or ran out of time).
ProfileReport profile_plugin(const call::CallOptions& options, const Instance& instance);

// Thrown when the call ended without a profile, with its run report.
class NoProfile : public NotSolved {
 public:
  NoProfile(const std::string& message, call::RunReport run) : NotSolved(message), run_(std::move(run)) {}
  [[nodiscard]] const call::RunReport& run() const { return run_; }

 private:
  call::RunReport run_;
};

}  // namespace kelp_host::profile
