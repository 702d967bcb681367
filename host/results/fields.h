// The fields of a run's JSON object (`kelp run --json`) and of a sweep line (`kelp bench`),
// named and typed once: writers set them by these names, readers read them by these names, and
// the published JSON Schemas (docs/schema/) are made from these tables.
#pragma once

#include <span>
#include <string_view>

namespace kelp_host::results {

namespace field {
// A run, in the order the object lists them.
inline constexpr std::string_view kOutcome = "outcome";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kSeed = "seed";
inline constexpr std::string_view kVariableCount = "variable_count";
inline constexpr std::string_view kClauseCount = "clause_count";
inline constexpr std::string_view kSolutionsReported = "solutions_reported";
inline constexpr std::string_view kValidReports = "valid_reports";
inline constexpr std::string_view kAssignment = "assignment";
inline constexpr std::string_view kSolution = "solution";
inline constexpr std::string_view kValid = "valid";
inline constexpr std::string_view kReportDigest = "report_digest";
inline constexpr std::string_view kFuelBudget = "fuel_budget";
inline constexpr std::string_view kFuelRemaining = "fuel_remaining";
inline constexpr std::string_view kFuelConsumed = "fuel_consumed";
inline constexpr std::string_view kRuntimeSignature = "runtime_signature";
inline constexpr std::string_view kMemory = "memory";
inline constexpr std::string_view kMemoryClaimed = "memory_claimed";
inline constexpr std::string_view kViolations = "violations";
inline constexpr std::string_view kElapsedSeconds = "elapsed_seconds";
inline constexpr std::string_view kWallSeconds = "wall_seconds";
inline constexpr std::string_view kCpuSeconds = "cpu_seconds";
inline constexpr std::string_view kPeakMemoryBytes = "peak_memory_bytes";
inline constexpr std::string_view kUsageMeasuredBy = "usage_measured_by";
inline constexpr std::string_view kExitStatus = "exit_status";
inline constexpr std::string_view kSignal = "signal";
inline constexpr std::string_view kStdout = "stdout";
inline constexpr std::string_view kStderr = "stderr";
inline constexpr std::string_view kStdoutTruncated = "stdout_truncated";
inline constexpr std::string_view kStderrTruncated = "stderr_truncated";
// The memory objects.
inline constexpr std::string_view kCurrent = "current";
inline constexpr std::string_view kTotal = "total";
inline constexpr std::string_view kPeak = "peak";
// The report digest object.
inline constexpr std::string_view kLength = "length";
inline constexpr std::string_view kSha256 = "sha256";
// What a sweep line adds: which run it is, first, and the sweep, last.
inline constexpr std::string_view kSeedIndex = "seed_index";
inline constexpr std::string_view kTrack = "track";
inline constexpr std::string_view kInstanceIndex = "instance_index";
inline constexpr std::string_view kInstance = "instance";
inline constexpr std::string_view kInstanceHash = "instance_hash";
inline constexpr std::string_view kSweep = "sweep";
// The sweep object.
inline constexpr std::string_view kPlugin = "plugin";
inline constexpr std::string_view kPluginSha256 = "plugin_sha256";
inline constexpr std::string_view kSeeds = "seeds";
inline constexpr std::string_view kInstances = "instances";
inline constexpr std::string_view kInstancesSha256 = "instances_sha256";
inline constexpr std::string_view kRuns = "runs";
inline constexpr std::string_view kFuel = "fuel";
inline constexpr std::string_view kHyperparametersSha256 = "hyperparameters_sha256";
inline constexpr std::string_view kTimeoutSeconds = "timeout_seconds";
inline constexpr std::string_view kPluginTimeLimitSeconds = "plugin_time_limit_seconds";
}  // namespace field

// A field's JSON type. kOutcome is a text naming one of kOutcomes; kMemory the object of
// current, total and peak bytes; kDigest the object of a length and a SHA-256 in hex; kSweep the
// sweep object (sweep_fields()).
enum class Type { kText, kCount, kInteger, kNumber, kBoolean, kTexts, kOutcome, kMemory, kDigest, kSweep };

struct Field {
  std::string_view name;
  Type type;
  bool nullable;
  bool required;  // present in every object of its kind
  std::string_view description;
};

// `kelp run --json`, in order.
std::span<const Field> run_fields();
// A sweep line: the run's place (seed_index and track, or instance_index and instance), the
// run's fields, then "sweep".
std::span<const Field> sweep_place_fields();
std::span<const Field> sweep_fields();

}  // namespace kelp_host::results
