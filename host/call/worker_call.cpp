#include "host/call/worker_call.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/process/child_process.h"
#include "host/process/drain.h"
#include "host/process/isolation.h"
#include "host/records.h"
#include "host/sandbox/call_policy.h"

namespace kelp_host::call {

namespace {

// This process's CPU time (user + system) in nanoseconds and its peak resident set in bytes.
std::pair<uint64_t, uint64_t> own_usage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {static_cast<uint64_t>(process::cpu_seconds_of(usage) * 1e9), static_cast<uint64_t>(usage.ru_maxrss) * 1024};
}

// The worker's sandbox, put up once: a worker that makes many calls keeps it.
struct WorkerSandbox {
  bool up = false;
  bool filtered = false;  // the system-call filter is in (no process can have been made)
};
WorkerSandbox worker_sandbox;

uint64_t cpu_ns_at_last_end = UINT64_MAX;  // none yet

void raise_sandbox(const CallOptions& options, FrameWriter& out) {
  if (!options.sandbox || worker_sandbox.up) return;
  worker_sandbox.up = true;
  sandbox::Entered entered = sandbox::enter_call_sandbox(
      {options.address_space_bytes, options.timeout_seconds, options.preloaded != nullptr, out.fd()});
  for (const std::string& refused : entered.refused) out.send(kRefused, refused);
  worker_sandbox.filtered = entered.filtered;
}

// The solution callback of a worker: each report is checked to lie in a block the plugin
// holds before a byte of it is read, and goes to the runner at once.
struct Reporter {
  FrameWriter* out;
  std::vector<std::string>* violations;
  uint64_t reports = 0;
  bool claimed = false;

  static kelp_error* invoke(void* data, const kelp_solution* solution) {
    auto* self = static_cast<Reporter*>(data);
    ++self->reports;
    if (solution->length > solution->capacity ||
        (solution->length != 0 && !inside_live_block(solution->assignment, solution->length))) {
      self->violations->push_back("report " + std::to_string(self->reports) + " (length " +
                                  std::to_string(solution->length) + ") is not inside a block the plugin holds");
      return nullptr;
    }
    self->out->send(kSolution, solution->assignment, solution->length);
    return nullptr;
  }

  // The first claim goes to the runner at once, as a report does, and the runner judges it; a
  // repeat says nothing more, so a plugin cannot flood the channel with claims.
  static kelp_error* claim_unsatisfiable(void* data) {
    auto* self = static_cast<Reporter*>(data);
    if (self->claimed) return nullptr;
    self->claimed = true;
    self->out->send(kUnsatisfiable, std::string());
    return nullptr;
  }
};

// Reads the returned error object if it is one: a live 24-byte block whose message is a live
// block of its capacity. Anything else is a violation, and nothing of it is read.
std::string take_returned_error(kelp_error* error, std::vector<std::string>& violations, bool* well_formed) {
  LiveBlock block{};
  if (!live_block(error, &block) || block.size != sizeof(kelp_error) || block.align != alignof(kelp_error)) {
    violations.emplace_back("the returned error object is not a block of 24 bytes, alignment 8, from the host");
    return "(a malformed error object)";
  }
  kelp_error record = *error;
  LiveBlock text{};
  if (record.length > record.capacity || (record.capacity != 0 && (!live_block(record.message, &text) ||
                                                                   text.size != record.capacity || text.align != 1))) {
    violations.emplace_back("the returned error object's message (capacity " + std::to_string(record.capacity) +
                            ", length " + std::to_string(record.length) + ") is not a block of its capacity");
    return "(a malformed error object)";
  }
  *well_formed = true;
  return std::string(record.message, record.length);
}

// The caller's on_call_end hook, once per call: before the closing frame, or from the exit
// handlers when the plugin ends the process through exit() (an exhausted budget).
struct CallEnd {
  const CallOptions* options = nullptr;
  const Plugin* plugin = nullptr;
  FrameWriter* out = nullptr;
};
CallEnd call_end;

void finish_call() {
  const CallOptions* options = std::exchange(call_end.options, nullptr);
  if (options == nullptr) return;
  FrameWriter* out = call_end.out;
  options->on_call_end(*call_end.plugin, [out](const std::string& payload) { out->send(kExtra, payload); });
}

void arm_call_end(const Plugin& plugin, const CallOptions& options, FrameWriter& out) {
  if (!options.on_call_end) return;
  static bool registered = false;
  if (!registered) {
    std::atexit(finish_call);
    registered = true;
  }
  call_end = CallEnd{&options, &plugin, &out};
}

void call_and_report(const Plugin& plugin, const CallOptions& options, const Instance& instance, FrameWriter& out) {
  set_strict(true);
  HostChallenge challenge(instance.seed, instance.variable_count, instance.clauses, HostChallenge::Borrow{});
  kelp_text text = options.hyperparameters ? make_text(*options.hyperparameters) : absent_text();
  if (options.fuel) plugin.set_fuel(*options.fuel);
  std::vector<std::string> violations;
  Reporter reporter{&out, &violations};
  kelp_callback_ops_claims ops{};
  ops.base.reserved[0] = reinterpret_cast<void*>(KELP_CLAIMS_MARKER(1));  // NOLINT(performance-no-int-to-ptr)
  ops.base.invoke = &Reporter::invoke;
  ops.unsatisfiable = &Reporter::claim_unsatisfiable;
  raise_sandbox(options, out);
  // After the sandbox, whose exit handler in a sanitizer build ends the process at once: the
  // hook's, registered later, runs before it.
  arm_call_end(plugin, options, out);
  Globals before = plugin.globals();
  begin_ledger(before.current_memory, before.total_memory, before.peak_memory);
  uint64_t start = process::monotonic_ns();
  std::string begin;
  put_word(begin, static_cast<uint64_t>(before.fuel_remaining));
  put_word(begin, start);
  put_word(begin, own_usage().first);
  out.send(kBegin, begin);
  kelp_error* error = plugin.call(challenge.record(), &reporter, ops.base, text);
  uint64_t end = process::monotonic_ns();

  CallFigures figures;
  figures.globals = plugin.globals();
  std::string message;
  bool well_formed = false;
  if (error != nullptr) message = take_returned_error(error, violations, &well_formed);
  // A well-formed error object is handed over, not leaked; it is released below.
  figures.ledger = well_formed ? ledger({error, error->message}) : ledger();
  // A profiling build says where each leaked block was requested.
  if (figures.ledger.leaked_blocks != 0) {
    for (const std::string& site : well_formed ? leak_sites({error, error->message}) : leak_sites()) {
      violations.push_back("leaked " + site);
    }
  }
  for (const std::string& line : take_violations()) {
    violations.push_back("the host allocator refused a " + line);
  }
  if (text.capacity != 0 && text.capacity != KELP_TEXT_ABSENT && live_from_before_ledger(text.data)) {
    violations.emplace_back("the hyperparameter text was not released");
  }
  // Under the filter no process can have been made (and /proc cannot be read).
  if (!worker_sandbox.filtered) {
    if (uint64_t made = process::kill_strays(); made != 0) {
      violations.push_back("the plugin left " + std::to_string(made) + " processes behind (ended)");
    }
  }
  if (well_formed) {
    if (error->capacity != 0) __host_dealloc(error->message, error->capacity, 1);
    __host_dealloc(error, sizeof(kelp_error), alignof(kelp_error));
  }
  std::fflush(nullptr);

  std::string payload;
  const Globals& g = figures.globals;
  const Ledger& l = figures.ledger;
  for (uint64_t word :
       {error != nullptr ? uint64_t{1} : 0U, static_cast<uint64_t>(g.fuel_remaining), g.runtime_signature,
        static_cast<uint64_t>(g.current_memory), g.total_memory, static_cast<uint64_t>(g.peak_memory), end - start,
        static_cast<uint64_t>(l.current), l.total, static_cast<uint64_t>(l.peak), l.leaked_blocks, l.leaked_bytes}) {
    put_word(payload, word);
  }
  std::string joined;
  for (const std::string& line : violations) joined += (joined.empty() ? "" : "\n") + line;
  put_text(payload, joined);
  put_text(payload, message);
  auto [cpu_ns, peak] = own_usage();
  cpu_ns_at_last_end = cpu_ns;
  put_word(payload, cpu_ns);
  put_word(payload, peak);
  finish_call();
  out.send(kReturned, payload);
}

}  // namespace

uint64_t own_cpu_ns_after_call() { return cpu_ns_at_last_end != UINT64_MAX ? cpu_ns_at_last_end : own_usage().first; }

void perform_call(const Plugin& plugin, const CallOptions& options, const Instance& instance, FrameWriter& out) {
  try {
    call_and_report(plugin, options, instance, out);
  } catch (const std::exception& error) {
    std::fflush(nullptr);
    out.send(kFailed, error.what());
    _exit(112);
  } catch (...) {
    std::fflush(nullptr);
    out.send(kFailed, "an exception that is not a std::exception reached the worker's code");
    _exit(112);
  }
}

}  // namespace kelp_host::call
