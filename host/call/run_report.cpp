/*
 * Turns what came back from one plugin call into a verdict, and presents it. run_plugin makes the
 * call, in a given worker or through call_plugin, deals with a load error itself, and otherwise
 * passes the record to judge, which picks the outcome and leaves a claim of unsatisfiability to
 * judge_claim. CPU, memory and wall time are worked out after that. The finished RunReport is then
 * only read, by write_report_fields for JSON and by print_report for people. Both show the
 * plugin's own figures only where figures_known allows it, because they arrive with the call's
 * return.
 */
#include "host/call/run_report.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/call/refutation_check.h"
#include "host/call/satisfies.h"
#include "host/host_allocator.h"
#include "host/results/fields.h"
#include "host/sandbox/sandbox.h"
#include "host/text/json_text.h"
#include "host/text/seed_hex.h"
#include "host/text/solution_text.h"
#include "host/text/text_error.h"
#include "kelp/plugin_abi.h"

namespace kelp_host::call {

std::optional<uint64_t> parse_exhaustion_signature(const std::string& out) {
  static constexpr std::string_view kPrefix = "Runtime signature: ";
  // The search runs from the end, so earlier text in the plugin's output that looks like the line
  // does not win over the last one.
  size_t at = out.rfind(kPrefix);
  if (at == std::string::npos) return std::nullopt;
  at += kPrefix.size();
  uint64_t value = 0;
  size_t digits = 0;
  for (; at < out.size() && out[at] >= '0' && out[at] <= '9'; ++at, ++digits) {
    auto digit = static_cast<uint64_t>(out[at] - '0');
    // Tests before multiplying, so value never wraps. With 1844674407370955161 read so far, a
    // further 5 gives exactly UINT64_MAX and passes; a further 6 lowers the bound to
    // 1844674407370955160 and the whole number is rejected, not cut short.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // The prefix with no digit after it is no signature; without this test it would read as a
  // signature of 0.
  if (digits == 0) return std::nullopt;
  return value;
}

std::string assignment_bits(const std::vector<uint8_t>& assignment) {
  std::string bits(assignment.size(), '0');
  for (size_t i = 0; i < assignment.size(); ++i) {
    // Any nonzero byte counts as true, as in satisfies: the bytes 0, 1, 2 become "011".
    if (assignment[i] != 0) bits[i] = '1';
  }
  return bits;
}

namespace {

std::string describe_end(const process::ChildResult& child) {
  // The exit status has a meaning only for a child that exited; otherwise the signal that ended it
  // is what there is to tell.
  if (child.exited)
    return "the worker exited with status " + std::to_string(child.exit_status) + " before the call returned";
  // strsignal may return null for a number it does not know, and streaming null into a string is
  // undefined, hence the "?" below.
  const char* name = strsignal(child.signal);
  return "the worker was killed by signal " + std::to_string(child.signal) + " (" + (name != nullptr ? name : "?") +
         ") before the call returned";
}

std::string seconds_text(double seconds) {
  char text[64];
  // %g drops trailing zeros, so a limit of 30 reads "30" and one of 0.5 reads "0.5", where
  // std::to_string would print six decimals.
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// What the plugin's figures say that cannot be, against the host's ledger.
std::vector<std::string> impossible_figures(const CallRecord& call) {
  // Starts from the violations the worker itself recorded during the call and adds the host's
  // findings after them, so an empty result means that neither side found anything.
  std::vector<std::string> found = call.figures.violations;
  const Globals& g = call.figures.globals;
  const Ledger& l = call.figures.ledger;
  if (l.leaked_blocks != 0) {
    found.push_back("leaked " + std::to_string(l.leaked_blocks) + " blocks (" + std::to_string(l.leaked_bytes) + " B)");
  }
  // More fuel left than was given cannot be: 120 remaining of a budget of 100 would mean a
  // consumption of -20. The second branch takes the other end, a negative remainder, which should
  // have ended the worker instead of letting the call return. A remainder of exactly 0 passes.
  if (g.fuel_remaining > call.fuel_budget) {
    found.push_back("negative fuel consumption (" + std::to_string(call.fuel_budget) + " budgeted, " +
                    std::to_string(g.fuel_remaining) + " remaining)");
  } else if (g.fuel_remaining < 0) {
    found.push_back("a call that returned with its budget exhausted (" + std::to_string(g.fuel_remaining) +
                    " remaining)");
  }
  // Generic in both arguments because the counters differ in signedness; each call below compares
  // a claim with the ledger's count of the same quantity.
  auto compare = [&](const char* name, auto claimed, auto counted) {
    if (claimed != counted) {
      found.push_back(std::string("__") + name + " says " + std::to_string(claimed) + " B, the host counted " +
                      std::to_string(counted) + " B");
    }
  };
  compare("curr_memory_usage", g.current_memory, l.current);
  compare("total_memory_usage", g.total_memory, l.total);
  compare("max_memory_usage", g.peak_memory, l.peak);
  return found;
}

bool memory_claims_differ(const CallRecord& call) {
  const Globals& g = call.figures.globals;
  const Ledger& l = call.figures.ledger;
  // The same three comparisons as in impossible_figures, so a returned call judged there with a
  // difference is a violation; here they only decide whether the claimed numbers are shown beside
  // the host's.
  return g.current_memory != l.current || g.total_memory != l.total || g.peak_memory != l.peak;
}

// Whether the call returned and its worker went on as it should: its figures can be shown.
bool figures_known(const RunReport& report) {
  // A call can return and its worker still fail or overrun the time limit afterwards, so the
  // returned flag alone is not enough. Violations and plugin errors keep their figures.
  return report.call.returned && (report.outcome != Outcome::kCrashed && report.outcome != Outcome::kTimeout);
}

// Said once per process: the kernel refused a part of the sandbox, the runs go on without it.
void tell_refusals(const std::vector<std::string>& refused) {
  static bool told = false;
  // An empty list leaves told unset, so a first run without refusals does not silence a later one
  // that has some.
  if (told || refused.empty()) return;
  told = true;
  std::string line = "kelp: sandbox: not in force: ";
  for (size_t k = 0; k < refused.size(); ++k) line += (k == 0 ? "" : "; ") + refused[k];
  std::fprintf(stderr, "%s (the rest of the sandbox is)\n", line.c_str());
}

// A claim of unsatisfiability from a call that returned cleanly: false when the plugin also
// reported a satisfying assignment, otherwise what the independent solver finds.
void judge_claim(const CallOptions& options, const Instance& instance, RunReport& report) {
  // One valid report already disproves the claim, so the solver is not started and its time limit
  // is not spent.
  if (report.call.reports.valid > 0) {
    report.outcome = Outcome::kViolation;
    report.violations.emplace_back(
        "claimed unsatisfiability, but also reported an assignment that satisfies every clause");
    report.error = report.violations.back();
    return;
  }
  const RefutationCheck check = check_refutation(instance, options.refutation_check_seconds);
  switch (check.verdict) {
    case RefutationCheck::Verdict::kConfirmed:
      report.outcome = Outcome::kRefuted;
      break;
    case RefutationCheck::Verdict::kSatisfiable:
      report.outcome = Outcome::kViolation;
      report.violations.push_back("claimed unsatisfiability of a satisfiable instance (" + check.checker +
                                  "'s model satisfies every clause)");
      report.error = report.violations.back();
      break;
    case RefutationCheck::Verdict::kUnfinished:
      report.outcome = Outcome::kRefutedUnconfirmed;
      // An unfinished check is kept apart from a violation: the claim may still be true, and the
      // detail says why nobody could tell.
      report.error = "the claim of unsatisfiability is not confirmed: " + check.detail;
      break;
  }
}

// Sorts the call into one outcome; the first matching branch wins, so their order is part of the
// meaning. Trouble with the result channel comes first, as the frames behind all later tests are
// then incomplete or unreadable. A timeout follows, and only then is the way the worker ended
// considered. A full judgement of figures, error, claim and reports needs both a returned call and
// exit status 0.
void judge(const CallOptions& options, const Instance& instance, RunReport& report) {
  const CallRecord& call = report.call;
  const process::ChildResult& child = call.child;
  std::string err = process::joined_capture(child.err, child.err_tail, 0);
  if (child.result_truncated) {
    report.outcome = Outcome::kCrashed;
    report.error = "the worker sent more than " + std::to_string(options.report_cap) + " bytes of reports";
  } else if (call.corrupted) {
    report.outcome = Outcome::kCrashed;
    report.error = "the result channel was corrupted: " + *call.corrupted;
  } else if (child.timed_out) {
    report.outcome = Outcome::kTimeout;
    report.error = "the run did not end within the time limit of " + seconds_text(options.timeout_seconds) + " s";
  } else if (call.returned && child.exited && child.exit_status == 0) {
    report.runtime_signature = call.figures.globals.runtime_signature;
    // Figures are judged before the plugin's error, its claim or its reports: a run with an
    // impossible figure is a violation even if it also found a valid assignment.
    report.violations = impossible_figures(call);
    if (!report.violations.empty()) {
      report.outcome = Outcome::kViolation;
      // Joins the violations with "; " into the single error text, while the list itself stays
      // available for the JSON array.
      for (const std::string& v : report.violations) report.error += (report.error.empty() ? "" : "; ") + v;
    } else if (call.error) {
      report.outcome = Outcome::kError;
      report.error = *call.error;
    } else if (call.unsatisfiable_claims > 0) {
      judge_claim(options, instance, report);
    } else {
      // Reports alone do not make a run solved. One valid report is enough, whatever the others
      // were; with none valid, or none at all, the run is unsolved.
      report.outcome = call.reports.valid > 0 ? Outcome::kSolved : Outcome::kUnsolved;
    }
  } else if (child.exited && child.exit_status == KELP_EXIT_OUT_OF_FUEL && !call.returned) {
    report.outcome = Outcome::kOutOfFuel;
    // No globals came back from a call that never returned, so the signature is looked for in the
    // captured standard output. It stays empty if the line is missing or malformed.
    report.runtime_signature = parse_exhaustion_signature(process::joined_capture(child.out, child.out_tail, 0));
    report.error = "the fuel budget was exhausted";
  } else {
    report.outcome = Outcome::kCrashed;
    // A general account of the end is set first. The branches below either replace it with a more
    // exact cause or, with +=, add a likely reason in brackets. They run from the most specific
    // evidence to the least.
    report.error = call.returned ? "the worker failed after the call returned" : describe_end(child);
    if (call.worker_failure) {
      report.error = "the worker's own code failed: " + *call.worker_failure;
    } else if (child.exited && child.exit_status == sandbox::kDeniedStatus && !sandbox::denied_call(err).empty()) {
      report.error = "the sandbox denied the system call " + sandbox::denied_call(err);
    } else if (child.exited && child.exit_status == KELP_EXIT_ALLOCATION_FAILURE) {
      report.error += " (an allocation failed)";
    } else if (call.cgroup && call.cgroup->oom_kills > 0) {
      report.error += " (it reached the memory limit of " + std::to_string(call.cgroup->memory_limit) + " bytes)";
    }
  }
}

}  // namespace

RunReport run_plugin(const CallOptions& options, const Instance& instance, CallWorker* worker) {
  // An empty function stands for no work meanwhile: work_meanwhile returns at once and busy stays
  // 0.
  return run_plugin(options, instance, worker, {});
}

RunReport run_plugin(const CallOptions& options, const Instance& instance, CallWorker* worker,
                     const std::function<void()>& meanwhile) {
  // Taken before the worker is started or used, so that the wall time includes more than the
  // call's own elapsed time.
  auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> busy{0};
  auto work_meanwhile = [&] {
    // Calling an empty std::function throws std::bad_function_call, so it is tested first.
    if (!meanwhile) return;
    auto from = std::chrono::steady_clock::now();
    meanwhile();
    busy = std::chrono::steady_clock::now() - from;
  };
  RunReport report;
  if (worker != nullptr) {
    // begin must come before the extra work and finish after it: that is what lets the two
    // overlap. Without a worker, call_plugin blocks until the call is over, so the work has to be
    // done before it.
    worker->begin(instance);
    work_meanwhile();
    report.call = worker->finish();
  } else {
    work_meanwhile();
    report.call = call_plugin(options, instance);
  }
  tell_refusals(report.call.sandbox_refused);
  if (report.call.load_error) {
    // Throwing abandons the report. With load_error_ends_run set, the failure becomes an ordinary
    // crashed outcome, and judge is skipped because there is no call to judge.
    if (!options.load_error_ends_run) throw PluginLoadError(*report.call.load_error);
    report.outcome = Outcome::kCrashed;
    report.error = *report.call.load_error;
  } else {
    judge(options, instance, report);
  }
  const CallRecord& call = report.call;
  // The worker's cgroup counted the call. Without one, a call that returned said what it used;
  // one that ended its worker is measured by its end, less what the worker had used before.
  if (call.cgroup) {
    report.cpu_seconds = call.cgroup->cpu_seconds;
    report.peak_memory_bytes = call.cgroup->peak_memory_bytes;
    report.usage_measured_by = call.cgroup->kind;
  } else {
    // The figure at return is preferred, because the child's total also holds what the worker did
    // after the call, or in other calls.
    double cpu = call.cpu_at_return ? *call.cpu_at_return : call.child.cpu_seconds;
    // A worker that has used 2.0 s before the call and 2.5 s at its return is charged 0.5 s. If
    // the call never started there is nothing to subtract. The clamp keeps two differently
    // measured figures from giving a negative time.
    report.cpu_seconds = std::max(0.0, cpu - (call.started ? call.cpu_at_begin : 0.0));
    // Unlike CPU time, a peak cannot have its earlier part subtracted, so it is reported as it
    // stands.
    report.peak_memory_bytes = call.cpu_at_return ? call.peak_memory_at_return : call.child.peak_memory_bytes;
  }
  // The part of the extra work that the call's own time covers. Say the call takes 5 s and the run
  // 0.1 s around it. With 3 s of extra work the clock shows 5.1 s, and 5.1 - 3 + 3 gives 5.1. With
  // 8 s it shows 8.1 s, and 8.1 - 8 + 5 gives 5.1 again. Without a worker nothing overlaps, so all
  // of busy is taken out.
  double overlapped = worker != nullptr ? std::min(busy.count(), report.call.elapsed_seconds) : 0;
  report.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start - busy).count() + overlapped;
  return report;
}

void write_report_fields(const Instance& instance, const RunReport& report, text::JsonText& out) {
  text::JsonText& j = out;
  namespace F = results::field;
  const CallRecord& call = report.call;
  j.key(F::kOutcome).text(results::outcome_name(report.outcome));
  if (report.error.empty()) {
    j.key(F::kError).null();
  } else {
    // The error may quote the plugin's own message, hence the escaping; an empty error is written
    // as null, not as an empty string.
    j.key(F::kError).text(text::escaped_text(report.error));
  }
  j.key(F::kSeed).text(text::format_seed_hex(instance.seed));
  j.key(F::kVariableCount).number(instance.variable_count);
  j.key(F::kClauseCount).number(instance.clauses.size());
  j.key(F::kSolutionsReported).number(call.reports.count);
  j.key(F::kValidReports).number(call.reports.valid);
  // Three cases keep the same keys present. A last report without its bits is invalid and is
  // described by length and digest instead; one with its bits is written in full; with no report
  // at all, valid is null, which sets "nothing reported" apart from "reported and wrong".
  if (const KeptReport* last = call.reports.last(); last != nullptr && !last->bits_kept()) {
    j.key(F::kAssignment).null();
    j.key(F::kSolution).null();
    j.key(F::kValid).boolean(false);
    j.key(F::kReportDigest).begin_object();
    j.key(F::kLength).number(last->length);
    j.key(F::kSha256).text(last->sha256);
    j.end_object();
  } else if (last != nullptr) {
    j.key(F::kAssignment).text(assignment_bits(last->assignment));
    j.key(F::kSolution).text(text::encode_solution(last->assignment));
    j.key(F::kValid).boolean(last->valid);
  } else {
    j.key(F::kAssignment).null();
    j.key(F::kSolution).null();
    j.key(F::kValid).null();
  }
  bool returned = figures_known(report);
  const Globals& globals = call.figures.globals;
  const Ledger& ledger = call.figures.ledger;
  // Writes the key either way, so readers find the same fields for every outcome and see null
  // where a figure is unknown.
  auto number_or_null = [&](std::string_view key, bool known, auto value) {
    if (known) {
      j.key(key).number(value);
    } else {
      j.key(key).null();
    }
  };
  // The budget is known as soon as the call began, even if it never returned; what remained and
  // what was consumed need the return.
  number_or_null(F::kFuelBudget, call.started, call.fuel_budget);
  number_or_null(F::kFuelRemaining, returned, globals.fuel_remaining);
  number_or_null(F::kFuelConsumed, returned, call.fuel_budget - globals.fuel_remaining);
  // Arguments are evaluated before known is looked at, so value_or(0) stands in for an empty
  // optional; that 0 is never written.
  number_or_null(F::kRuntimeSignature, report.runtime_signature.has_value(), report.runtime_signature.value_or(0));
  auto memory = [&](std::string_view key, bool known, auto current, auto total, auto peak) {
    if (!known) {
      j.key(key).null();
      return;
    }
    j.key(key).begin_object();
    j.key(F::kCurrent).number(current);
    j.key(F::kTotal).number(total);
    j.key(F::kPeak).number(peak);
    j.end_object();
  };
  // The host's own count; the plugin's counters beside it only where they say otherwise.
  memory(F::kMemory, returned, ledger.current, ledger.total, ledger.peak);
  memory(F::kMemoryClaimed, returned && memory_claims_differ(call), globals.current_memory, globals.total_memory,
         globals.peak_memory);
  j.key(F::kViolations).begin_array();
  for (const std::string& violation : report.violations) j.text(violation);
  j.end_array();
  j.key(F::kElapsedSeconds).number(call.elapsed_seconds);
  j.key(F::kWallSeconds).number(report.wall_seconds);
  j.key(F::kCpuSeconds).number(report.cpu_seconds);
  j.key(F::kPeakMemoryBytes).number(report.peak_memory_bytes);
  j.key(F::kUsageMeasuredBy).text(report.usage_measured_by);
  // Exactly one of exit status and signal is a number and the other null, as both hang on the same
  // flag.
  number_or_null(F::kExitStatus, call.child.exited, call.child.exit_status);
  number_or_null(F::kSignal, !call.child.exited, call.child.signal);
  // Plugin output is arbitrary bytes; invalid UTF-8 is replaced as it is written.
  j.key(F::kStdout).text(process::joined_capture(call.child.out, call.child.out_tail, call.child.out_dropped));
  // The count of dropped bytes goes along here, unlike in judge, which passes 0 because it only
  // searches the text.
  j.key(F::kStderr).text(process::joined_capture(call.child.err, call.child.err_tail, call.child.err_dropped));
  j.key(F::kStdoutTruncated).boolean(call.child.out_truncated);
  j.key(F::kStderrTruncated).boolean(call.child.err_truncated);
}

std::string report_json(const Instance& instance, const RunReport& report) {
  std::string out;
  text::JsonText j(out);
  // write_report_fields adds members only, so the object has to be opened before it and closed
  // after it.
  j.begin_object();
  write_report_fields(instance, report, j);
  j.end_object();
  return out;
}

namespace {

std::string shortened_bits(const KeptReport& report) {
  constexpr size_t kShown = 64;
  if (!report.bits_kept())
    return "(not kept: " + std::to_string(report.length) + " bytes, sha256 " + report.sha256 + ")";
  std::string bits = assignment_bits(report.assignment);
  // Up to 64 values are shown whole; with 65 or more, the first 64 are followed by the total.
  if (bits.size() <= kShown) return bits;
  return bits.substr(0, kShown) + "… (" + std::to_string(bits.size()) + " values)";
}

// The first line of a plugin's standard error; a line that ends in ':' only introduces the next
// one (a failure's location, then its message), so the two are shown together.
std::string first_stderr_line(std::string_view err) {
  constexpr size_t kShown = 240;
  std::string line;
  // Joins at most three lines. "a.cpp:3:" followed by "boom" and "more" gives "a.cpp:3: boom": the
  // first ends in a colon, so the loop goes on, and the second does not, so it stops.
  for (int lines = 0; lines < 3 && !err.empty(); ++lines) {
    // find returns npos when the last line has no newline; the min turns that into the end of the
    // text, and the one below keeps the step past the newline within it.
    size_t end = std::min(err.find('\n'), err.size());
    if (!line.empty()) line += ' ';
    line.append(err.substr(0, end));
    if (line.empty() || line.back() != ':') break;
    err.remove_prefix(std::min(end + 1, err.size()));
  }
  return line.size() > kShown ? line.substr(0, kShown) + "…" : line;
}

std::string check_text(const Instance& instance, const KeptReport& report) {
  const std::vector<uint8_t>& assignment = report.assignment;
  // The length is compared first, so that a wrong one is named as such and not as an unsatisfied
  // clause.
  if (report.length != instance.variable_count) {
    return "INVALID: " + std::to_string(report.length) + " values for " + std::to_string(instance.variable_count) +
           " variables";
  }
  uint64_t first = 0;
  if (satisfies(instance.clauses, assignment, &first)) return "checked: satisfies every clause";
  // satisfies gives an index from 0, while clauses are numbered from 1 for the reader.
  return "checked: does not satisfy clause " + std::to_string(first + 1) + " (of " +
         std::to_string(instance.clauses.size()) + ")";
}

}  // namespace

void print_report(std::ostream& out, const Instance& instance, const RunReport& report) {
  const CallRecord& call = report.call;
  out << "instance   " << instance.variable_count << " variables, " << instance.clauses.size() << " clauses ("
      << instance.origin << ")\n";
  uint64_t shown_up_to = 0;
  for (const auto& [number, kept] : call.reports.kept) {
    // Relies on the kept reports coming in ascending order. If 1, 2 and 9 were kept, then at 9 the
    // last one shown is 2, and 9 - 2 - 1 = 6 reports are announced as not kept.
    if (number > shown_up_to + 1) out << "           … " << number - shown_up_to - 1 << " reports not kept\n";
    out << "report " << number << std::string(number < 10 ? 3 : 1, ' ') << shortened_bits(kept) << "\n           "
        << check_text(instance, kept) << "\n";
    shown_up_to = number;
  }
  if (const KeptReport* last = call.reports.last(); last != nullptr && last->bits_kept()) {
    out << "solution   " << text::encode_solution(last->assignment) << "\n";
  } else if (last != nullptr) {
    out << "solution   none kept\n";
  } else {
    out << "reports    none\n";
  }
  // Shown whenever the plugin made the claim; whether it held is for the outcome line to say.
  if (call.unsatisfiable_claims > 0) out << "claim      the instance is unsatisfiable\n";
  out << "outcome    " << results::outcome_name(report.outcome);
  if (!report.error.empty()) out << ": " << text::escaped_text(report.error);
  out << "\n";
  // The reason is often only on the plugin's standard error: its first line goes under the error.
  if (report.outcome != Outcome::kSolved && report.outcome != Outcome::kUnsolved &&
      report.outcome != Outcome::kRefuted && !call.child.err.empty()) {
    out << "           stderr: " << text::escaped_text(first_stderr_line(call.child.err)) << "\n";
  }
  if (call.started) {
    out << "fuel       budget " << call.fuel_budget;
    if (call.fuel_budget == kUnboundedFuel) out << " (2^63-1: never binds)";
    if (figures_known(report)) {
      out << ", consumed " << call.fuel_budget - call.figures.globals.fuel_remaining << ", remaining "
          << call.figures.globals.fuel_remaining;
    }
    out << "\n";
  }
  if (report.runtime_signature) out << "signature  " << *report.runtime_signature << "\n";
  if (figures_known(report)) {
    const Ledger& l = call.figures.ledger;
    const Globals& g = call.figures.globals;
    out << "memory     current " << l.current << " B";
    // Below zero, more bytes were released than the ledger counted as allocated. Subtracting in
    // unsigned arithmetic yields the size, -40 giving 40, without the signed overflow that
    // negating the smallest value would cause.
    if (l.current < 0) {
      // The plugin takes over the hyperparameter text and releases it, but the host allocated it.
      out << " (the plugin released the host's " << 0 - static_cast<uint64_t>(l.current)
          << "-byte hyperparameter text buffer, which the host allocated)";
    }
    out << ", total " << l.total << " B, peak " << l.peak << " B";
    if (memory_claims_differ(call)) {
      out << " (the plugin claims current " << g.current_memory << " B, total " << g.total_memory << " B, peak "
          << g.peak_memory << " B)";
    }
    out << "\n";
  }
  char elapsed[64];
  std::snprintf(elapsed, sizeof elapsed, "%.6f s (the call), %.6f s (the whole run)", call.elapsed_seconds,
                report.wall_seconds);
  out << "elapsed    " << elapsed << "\n";
  // Adds the dropped bytes to the kept head and tail, so the summary gives the amount the plugin
  // wrote, not the amount held.
  auto captured = [](const std::string& head, const std::string& tail, uint64_t dropped) {
    return static_cast<uint64_t>(head.size() + tail.size()) + dropped;
  };
  if (uint64_t n = captured(call.child.out, call.child.out_tail, call.child.out_dropped); n != 0) {
    out << "stdout     " << n << " bytes (see --json)\n";
  }
  if (uint64_t n = captured(call.child.err, call.child.err_tail, call.child.err_dropped); n != 0) {
    out << "stderr     " << n << " bytes (see --json)\n";
  }
}

}  // namespace kelp_host::call
