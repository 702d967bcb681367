// The runner's check of a plugin's claim that an instance is unsatisfiable: never taken on the
// plugin's word, it is put to an independent SAT solver from the system (cadical, else
// minisat) under a time limit of its own. A satisfiable verdict counts only with a model that
// kelp itself finds to satisfy every clause. Verdicts are kept per process by the instance's
// content (SHA-256 of its DIMACS text), so that a sweep checks each instance once.
#pragma once

#include <string>

#include "host/instance.h"

namespace kelp_host::call {

struct RefutationCheck {
  enum class Verdict {
    kConfirmed,    // the checker proved the instance unsatisfiable
    kSatisfiable,  // the checker's model satisfies every clause: the claim is false
    kUnfinished,   // no verdict: the checker ran out of time, failed, or is missing
  };
  Verdict verdict = Verdict::kUnfinished;
  std::string checker;  // the solver's name
  std::string detail;   // for kUnfinished: why
};

// Checks the claim, `seconds` (> 0) at most for a solver run; a cached verdict costs nothing.
// Only the confirmed and satisfiable verdicts are cached: a longer limit may finish a check.
RefutationCheck check_refutation(const Instance& instance, double seconds);

}  // namespace kelp_host::call
