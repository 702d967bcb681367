// The outcomes of a run, named once: the runner writes them, summaries count them, reports and
// comparisons read them back. A new outcome is one entry of kOutcomes.
#pragma once

#include <optional>
#include <string_view>

namespace kelp_host::results {

// kTimeout: the runner's deadline ended the run; kViolation: the call returned, but the plugin
// broke the host contract (a leak, a bad release, figures that cannot be) or claimed that a
// satisfiable instance is unsatisfiable. kRefuted: the plugin claimed unsatisfiability and an
// independent solver confirmed it; kRefutedUnconfirmed: that solver did not finish, so the
// claim is neither counted nor refused.
enum class Outcome {
  kSolved,
  kUnsolved,
  kError,
  kOutOfFuel,
  kCrashed,
  kTimeout,
  kViolation,
  kRefuted,
  kRefutedUnconfirmed
};

struct OutcomeName {
  Outcome outcome;
  std::string_view name;     // in lines, `kelp run` and every summary
  std::string_view counted;  // the summary's count of it ("errors"), always shown; "" when it is
                             // shown only where it occurs
};

// In the order summaries list them.
inline constexpr OutcomeName kOutcomes[] = {
    {Outcome::kSolved, "solved", "solved"},
    {Outcome::kUnsolved, "unsolved", "unsolved"},
    {Outcome::kError, "error", "errors"},
    {Outcome::kOutOfFuel, "out_of_fuel", "out of fuel"},
    {Outcome::kCrashed, "crashed", "crashed"},
    {Outcome::kTimeout, "timeout", ""},
    {Outcome::kViolation, "violation", ""},
    {Outcome::kRefuted, "refuted", ""},
    {Outcome::kRefutedUnconfirmed, "refuted_unconfirmed", ""},
};

std::string_view outcome_name(Outcome outcome);

// The outcome of that name; nullopt for a name kelp does not write (lines from other tools).
std::optional<Outcome> outcome_named(std::string_view name);

// Whether every summary counts the outcome of that name, even when no run had it.
bool always_counted(std::string_view name);

// Whether a line's outcome text names `outcome`.
inline bool is(std::string_view name, Outcome outcome) { return name == outcome_name(outcome); }

// Whether the outcome answers the instance: a satisfying assignment, or a confirmed refutation.
// Solve rates and PAR-2 count these runs as solved.
inline bool answered(Outcome outcome) { return outcome == Outcome::kSolved || outcome == Outcome::kRefuted; }
inline bool answered(std::string_view name) { return is(name, Outcome::kSolved) || is(name, Outcome::kRefuted); }

}  // namespace kelp_host::results
