/*
 * Holds the constant tables that describe a run's object, the place keys of a sweep line and the
 * sweep object, and hands each out as a span. The schema builder in json_schema.cpp walks these
 * rows: type and nullable shape the value's schema, required decides whether the key is listed as
 * required, and the description is copied over. Changing a row therefore changes the published
 * schema, and row order becomes property order there.
 */
#include "host/results/fields.h"

namespace kelp_host::results {

namespace {

using enum Type;
namespace f = field;

// Each row gives name, type, nullable, required, description. The two flags are both bool, so
// swapping them still compiles. Nullable concerns the value and required the key: kError (true,
// true) must be present but may be null, while kReportDigest (false, false) may be absent but is
// not null when present. The type sets the range: kCount means a minimum of 0, kInteger has no
// lower bound, so kFuelRemaining may be negative.
constexpr Field kRunFields[] = {
    {f::kOutcome, kOutcome, false, true, "how the run ended"},
    {f::kError, kText, true, true, "the plugin's error message, or what went wrong; null otherwise"},
    {f::kSeed, kText, false, true, "the instance's 32-byte seed in hexadecimal"},
    {f::kVariableCount, kCount, false, true, "the instance's variables"},
    {f::kClauseCount, kCount, false, true, "the instance's clauses"},
    {f::kSolutionsReported, kCount, false, true, "how many reports arrived"},
    {f::kValidReports, kCount, false, true, "how many reports satisfy every clause"},
    {f::kAssignment, kText, true, true, "the last report as 0/1, variable 1 first"},
    {f::kSolution, kText, true, true, "the last report in the Solution text form"},
    {f::kValid, kBoolean, true, true, "whether the last report satisfies every clause"},
    {f::kReportDigest, kDigest, false, false,
     "only when the last report's length is not the variable count: its length and SHA-256 (its bits are not kept)"},
    {f::kFuelBudget, kCount, true, true, "__fuel_remaining before the call"},
    {f::kFuelRemaining, kInteger, true, true, "__fuel_remaining after the call (null when it did not return)"},
    {f::kFuelConsumed, kInteger, true, true, "the budget less what remained"},
    {f::kRuntimeSignature, kCount, true, true, "__runtime_signature after the call, or the exhaustion line's"},
    {f::kMemory, kMemory, true, true, "the host allocator's own count of the call"},
    {f::kMemoryClaimed, kMemory, true, true, "the plugin's counters, when they say otherwise"},
    {f::kViolations, kTexts, false, true, "what the plugin broke, one text each"},
    {f::kElapsedSeconds, kNumber, false, true, "the call itself"},
    {f::kWallSeconds, kNumber, false, true, "the whole run: the worker, the call, the pipes, the checks"},
    {f::kCpuSeconds, kNumber, false, true,
     "the call's CPU time (user + system) in its worker; with a cgroup, of every process of the worker during "
     "the run (for a worker made for the run, its isolation, loading and end included)"},
    {f::kPeakMemoryBytes, kCount, false, true,
     "with a cgroup, the peak of the memory the worker's processes took during the run; else the worker's peak "
     "resident set (for a worker that makes many calls, its peak so far)"},
    {f::kUsageMeasuredBy, kText, false, true,
     "where cpu_seconds and peak_memory_bytes come from: \"cgroup v2\", \"cgroup v1\" or \"rusage\""},
    {f::kExitStatus, kInteger, true, true, "the worker's exit status, when it exited"},
    {f::kSignal, kInteger, true, true, "the signal that ended the worker, when one did"},
    {f::kStdout, kText, false, true, "what the plugin printed on standard output (its first and last 1 MiB)"},
    {f::kStderr, kText, false, true, "what the plugin printed on standard error (its first and last 1 MiB)"},
    {f::kStdoutTruncated, kBoolean, false, true, "whether standard output was cut"},
    {f::kStderrTruncated, kBoolean, false, true, "whether standard error was cut"},
};

// No row is required here, because a line carries only the keys of its own kind of sweep;
// sweep_line_schema adds the rule on which of them must appear together. These names must stay
// distinct from those in kRunFields, since both tables are merged into one flat object.
constexpr Field kSweepPlaceFields[] = {
    {f::kSeedIndex, kCount, false, false, "over seeds, or over instance files run on seeds: the run's seed index"},
    {f::kTrack, kText, false, false, "over seeds: the run's track"},
    {f::kInstanceIndex, kCount, false, false, "over instance files: the file's place in the sweep"},
    {f::kInstance, kText, false, false, "over instance files: its path as found"},
    {f::kInstanceHash, kText, false, false,
     "over instance files: the content hash (the Global Benchmark Database's instance hash)"},
};

// These rows describe the nested "sweep" object, so kTrack can appear here as well as among the
// place fields without a clash. An unset value is shown in two ways: kTimeoutSeconds stays present
// as null, whereas kPluginTimeLimitSeconds is left out.
constexpr Field kSweepFields[] = {
    {f::kPlugin, kText, false, true, "the plugin's path as given"},
    {f::kPluginSha256, kText, false, true, "the SHA-256 of the plugin file's bytes"},
    {f::kTrack, kText, false, true, "the tracks, ';' between them; empty for instance files"},
    {f::kSeeds, kText, true, true, "A..B, or null for instance files run once each"},
    {f::kInstances, kCount, false, false, "instance files: how many"},
    {f::kInstancesSha256, kText, false, false,
     "instance files: the SHA-256 of their content hashes and seeds, one file a line"},
    {f::kRuns, kCount, false, true, "the sweep's runs"},
    {f::kFuel, kText, false, true, "the budget as --fuel gave it"},
    {f::kHyperparametersSha256, kText, true, true, "the SHA-256 of the hyperparameter text, or null"},
    {f::kTimeoutSeconds, kNumber, true, true, "--timeout when given, or null"},
    {f::kPluginTimeLimitSeconds, kNumber, false, false,
     "the time limit the plugin's help text declares (a line 'time limit: N s'), when it declares one"},
};

}  // namespace

// The spans point into arrays of static storage, so callers may keep them. Their length comes from
// the array type, so a new row needs no count changed.
std::span<const Field> run_fields() { return kRunFields; }
std::span<const Field> sweep_place_fields() { return kSweepPlaceFields; }
std::span<const Field> sweep_fields() { return kSweepFields; }

}  // namespace kelp_host::results
