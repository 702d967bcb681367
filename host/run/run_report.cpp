/*
 * Judges a plugin call and renders the verdict as JSON or as text. run_plugin takes the record
 * from a given CallWorker or from a fresh fork, tests each reported solution against the instance,
 * and picks the outcome from how the worker ended. report_json and print_report then read the same
 * RunReport: both present the last reported solution as the answer, and both withhold the plugin's
 * final fuel and memory figures when the call did not return or the outcome is crashed.
 */
#include "host/run/run_report.h"

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "host/host_allocator.h"
#include "host/run/satisfies.h"
#include "host/text/seed_hex.h"
#include "host/text/solution_text.h"
#include "host/text/text_error.h"
#include "kelp/plugin_abi.h"

namespace kelp_host::run {

const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSolved: return "solved";
    case Outcome::kUnsolved: return "unsolved";
    case Outcome::kError: return "error";
    case Outcome::kOutOfFuel: return "out_of_fuel";
    case Outcome::kTimeout: return "timeout";
    case Outcome::kCrashed: return "crashed";
  }
  return "crashed";
}

// Searches from the end, so earlier output that holds the same words is passed over. Digits are
// read up to the first other character: "Runtime signature: 42x" gives 42, and no digit at all
// gives nullopt.
std::optional<uint64_t> parse_exhaustion_signature(const std::string& out) {
  static constexpr std::string_view kPrefix = "Runtime signature: ";
  size_t at = out.rfind(kPrefix);
  if (at == std::string::npos) return std::nullopt;
  at += kPrefix.size();
  uint64_t value = 0;
  size_t digits = 0;
  for (; at < out.size() && out[at] >= '0' && out[at] <= '9'; ++at, ++digits) {
    auto digit = static_cast<uint64_t>(out[at] - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. With value
    // 1844674407370955161 a next digit of 5 just fits UINT64_MAX, while 6 makes the quotient one
    // smaller and returns nullopt.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

std::string assignment_bits(const std::vector<uint8_t>& assignment) {
  std::string bits(assignment.size(), '0');
  for (size_t i = 0; i < assignment.size(); ++i) {
    // Any nonzero value prints as '1', so {0, 2, 1} gives "011" even though satisfies_instance
    // rejects the 2.
    if (assignment[i] != 0) bits[i] = '1';
  }
  return bits;
}

namespace {

bool satisfies_instance(const Instance& instance, const std::vector<uint8_t>& assignment) {
  // Length and values are checked first, so satisfies() here sees exactly one 0 or 1 for each
  // variable.
  if (assignment.size() != instance.variable_count) return false;
  for (uint8_t value : assignment) {
    if (value > 1) return false;
  }
  return satisfies(instance.clauses, assignment);
}

std::string describe_end(const process::ChildResult& child) {
  if (child.exited)
    return "the worker exited with status " + std::to_string(child.exit_status) + " before the call returned";
  const char* name = strsignal(child.signal);
  return "the worker was killed by signal " + std::to_string(child.signal) + " (" + (name != nullptr ? name : "?") +
         ") before the call returned";
}

}  // namespace

RunReport run_plugin(const CallOptions& options, const Instance& instance, CallWorker* worker) {
  auto start = std::chrono::steady_clock::now();
  RunReport report;
  report.call = worker != nullptr ? worker->call(instance) : call_plugin(options, instance);
  const CallRecord& call = report.call;
  if (call.load_error) throw PluginLoadError(*call.load_error);

  // report_valid[i] belongs to solutions[i]; report_json relies on both having the same length
  // when it takes back() of each. Solutions sent before a crash are judged too.
  for (const auto& solution : call.solutions) report.report_valid.push_back(satisfies_instance(instance, solution));
  bool any_valid = false;
  for (bool valid : report.report_valid) any_valid = any_valid || valid;

  const process::ChildResult& child = call.child;
  // A return alone is not enough: the worker must also have exited with 0 and its reports must be
  // whole. A plugin that returns and then dies in its exit handlers lands in the last branch.
  if (call.returned && child.exited && child.exit_status == 0 && !child.result_truncated) {
    report.runtime_signature = call.globals.runtime_signature;
    // An error wins over valid reports, which still show in report_valid.
    if (call.error) {
      report.outcome = Outcome::kError;
      report.error = *call.error;
    } else {
      // One valid report is enough, whichever it was. With reports judged {true, false} the
      // outcome is solved, while report_json's "valid" describes the last one and is false.
      report.outcome = any_valid ? Outcome::kSolved : Outcome::kUnsolved;
    }
  } else if (child.exited && child.exit_status == KELP_EXIT_OUT_OF_FUEL && !call.returned) {
    report.outcome = Outcome::kOutOfFuel;
    // Without a return there are no final globals to use, so the signature is taken from the text
    // on the worker's standard output and may be absent.
    report.runtime_signature = parse_exhaustion_signature(child.out);
    report.error = "the fuel budget was exhausted";
  } else {
    report.outcome = Outcome::kCrashed;
    // A provisional reason that the tests below may replace. Truncated reports come first, so a
    // cut-off worker that also got SIGALRM stays crashed.
    report.error = call.returned ? "the worker failed after the call returned" : describe_end(child);
    if (child.result_truncated) {
      report.error = "the worker sent more than " + std::to_string(options.report_cap) + " bytes of reports";
    } else if (!child.exited && child.signal == SIGALRM && options.timeout_seconds > 0) {
      // SIGALRM means a timeout only if a limit was set; with timeout_seconds at 0 the same signal
      // stays a crash.
      report.outcome = Outcome::kTimeout;
      char limit[64];
      std::snprintf(limit, sizeof limit, "%g", options.timeout_seconds);
      report.error = std::string("the call did not end within the time limit of ") + limit + " s";
    }
    if (child.exited && child.exit_status == KELP_EXIT_ALLOCATION_FAILURE) report.error += " (an allocation failed)";
  }
  report.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

nlohmann::ordered_json report_json(const Instance& instance, const RunReport& report) {
  using nlohmann::ordered_json;
  const CallRecord& call = report.call;
  ordered_json j;
  j["outcome"] = outcome_name(report.outcome);
  j["error"] = report.error.empty() ? ordered_json(nullptr) : ordered_json(text::escaped_text(report.error));
  j["seed"] = text::format_seed_hex(instance.seed);
  j["variable_count"] = instance.variable_count;
  j["clause_count"] = instance.clauses.size();
  j["solutions_reported"] = call.solutions.size();
  uint64_t valid_reports = 0;
  for (bool valid : report.report_valid) valid_reports += valid ? 1 : 0;
  j["valid_reports"] = valid_reports;
  if (call.solutions.empty()) {
    j["assignment"] = nullptr;
    j["solution"] = nullptr;
    j["valid"] = nullptr;
  } else {
    j["assignment"] = assignment_bits(call.solutions.back());
    j["solution"] = text::encode_solution(call.solutions.back());
    j["valid"] = static_cast<bool>(report.report_valid.back());
  }
  // A worker that failed after returning may have sent globals, but they are withheld as if the
  // call had not returned.
  bool returned = call.returned && report.outcome != Outcome::kCrashed;
  j["fuel_budget"] = call.started ? ordered_json(call.fuel_budget) : ordered_json(nullptr);
  j["fuel_remaining"] = returned ? ordered_json(call.globals.fuel_remaining) : ordered_json(nullptr);
  j["fuel_consumed"] = returned ? ordered_json(call.fuel_budget - call.globals.fuel_remaining) : ordered_json(nullptr);
  j["runtime_signature"] = report.runtime_signature ? ordered_json(*report.runtime_signature) : ordered_json(nullptr);
  if (returned) {
    j["memory"] = {{"current", call.globals.current_memory},
                   {"total", call.globals.total_memory},
                   {"peak", call.globals.peak_memory}};
  } else {
    j["memory"] = nullptr;
  }
  j["elapsed_seconds"] = call.elapsed_seconds;
  j["wall_seconds"] = report.wall_seconds;
  j["exit_status"] = call.child.exited ? ordered_json(call.child.exit_status) : ordered_json(nullptr);
  // Of exit_status and signal, one is null and the other set, according to `exited`.
  j["signal"] = call.child.exited ? ordered_json(nullptr) : ordered_json(call.child.signal);
  // Plugin output is arbitrary bytes; invalid UTF-8 is replaced when dumped.
  j["stdout"] = call.child.out;
  j["stderr"] = call.child.err;
  j["stdout_truncated"] = call.child.out_truncated;
  j["stderr_truncated"] = call.child.err_truncated;
  return j;
}

namespace {

std::string shortened_bits(const std::vector<uint8_t>& assignment) {
  constexpr size_t kShown = 64;
  std::string bits = assignment_bits(assignment);
  if (bits.size() <= kShown) return bits;
  // The count is the full length, not the part left out: 100 values give 64 digits and "(100
  // values)".
  return bits.substr(0, kShown) + "… (" + std::to_string(bits.size()) + " values)";
}

// The first line of a plugin's standard error; a line that ends in ':' only introduces the next
// one (a failure's location, then its message), so the two are shown together.
std::string first_stderr_line(std::string_view err) {
  constexpr size_t kShown = 240;
  std::string line;
  // Joins at most three lines, going on only while the text so far ends in ':'. The lines
  // "a.cpp:3:", "bad input" and "more" give "a.cpp:3: bad input".
  for (int lines = 0; lines < 3 && !err.empty(); ++lines) {
    size_t end = std::min(err.find('\n'), err.size());
    if (!line.empty()) line += ' ';
    line.append(err.substr(0, end));
    if (line.empty() || line.back() != ':') break;
    // The last line may have no newline; then end + 1 would pass the end of the view, and
    // remove_prefix must not go beyond its size.
    err.remove_prefix(std::min(end + 1, err.size()));
  }
  return line.size() > kShown ? line.substr(0, kShown) + "…" : line;
}

std::string check_text(const Instance& instance, const std::vector<uint8_t>& assignment) {
  if (assignment.size() != instance.variable_count) {
    return "INVALID: " + std::to_string(assignment.size()) + " values for " + std::to_string(instance.variable_count) +
           " variables";
  }
  uint64_t first = 0;
  if (satisfies(instance.clauses, assignment, &first)) return "checked: satisfies every clause";
  // satisfies() fills `first` with an index counted from 0, so 0 is shown as clause 1.
  return "checked: does not satisfy clause " + std::to_string(first + 1) + " (of " +
         std::to_string(instance.clauses.size()) + ")";
}

}  // namespace

void print_report(std::ostream& out, const Instance& instance, const RunReport& report) {
  const CallRecord& call = report.call;
  out << "instance   " << instance.variable_count << " variables, " << instance.clauses.size() << " clauses ("
      << instance.origin << ")\n";
  for (size_t i = 0; i < call.solutions.size(); ++i) {
    out << "report " << i + 1 << "   " << shortened_bits(call.solutions[i]) << "\n           "
        << check_text(instance, call.solutions[i]) << "\n";
  }
  if (call.solutions.empty()) {
    out << "reports    none\n";
  } else {
    out << "solution   " << text::encode_solution(call.solutions.back()) << "\n";
  }
  out << "outcome    " << outcome_name(report.outcome);
  if (!report.error.empty()) out << ": " << text::escaped_text(report.error);
  out << "\n";
  // The reason is often only on the plugin's standard error: its first line goes under the error.
  if (report.outcome != Outcome::kSolved && report.outcome != Outcome::kUnsolved && !call.child.err.empty()) {
    out << "           stderr: " << text::escaped_text(first_stderr_line(call.child.err)) << "\n";
  }
  if (call.started) {
    out << "fuel       budget " << call.fuel_budget;
    if (call.fuel_budget == kUnboundedFuel) out << " (2^63-1: never binds)";
    if (call.returned && report.outcome != Outcome::kCrashed) {
      out << ", consumed " << call.fuel_budget - call.globals.fuel_remaining << ", remaining "
          << call.globals.fuel_remaining;
    }
    out << "\n";
  }
  if (report.runtime_signature) out << "signature  " << *report.runtime_signature << "\n";
  if (call.returned && report.outcome != Outcome::kCrashed) {
    out << "memory     current " << call.globals.current_memory << " B";
    // Negating as unsigned is defined even for the lowest value: a balance of -24 becomes 2^64 -
    // 24, and 0 minus that wraps to 24.
    if (call.globals.current_memory < 0) {
      // The plugin takes over the hyperparameter text and releases it, but the host allocated it.
      out << " (the plugin released the host's " << 0 - static_cast<uint64_t>(call.globals.current_memory)
          << "-byte hyperparameter text buffer, which the host allocated)";
    }
    out << ", total " << call.globals.total_memory << " B, peak " << call.globals.peak_memory << " B\n";
  }
  char elapsed[64];
  std::snprintf(elapsed, sizeof elapsed, "%.6f s (the call), %.6f s (the whole run)", call.elapsed_seconds,
                report.wall_seconds);
  out << "elapsed    " << elapsed << "\n";
  if (!call.child.out.empty()) out << "stdout     " << call.child.out.size() << " bytes (see --json)\n";
  if (!call.child.err.empty()) out << "stderr     " << call.child.err.size() << " bytes (see --json)\n";
}

}  // namespace kelp_host::run
