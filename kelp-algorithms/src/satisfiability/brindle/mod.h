// The `brindle` solver: a stochastic local search in the manner of WalkSAT.
#pragma once

#include "challenges/satisfiability/challenge.h"
#include "kelp-algorithms/src/solution_callback.h"
#include "support/error.h"
#include "support/json.h"

namespace kelp_algorithms::satisfiability::brindle {

// Reports an all-false assignment, then searches and reports an assignment once no clause is
// flagged unsatisfied. The hyperparameters (null when absent) are never read. Returns success
// (null) on every way out that is not an internal failure.
kelp_support::ErrorHandle solve_challenge(const kelp_challenges::satisfiability::Challenge& challenge,
                                          const SolutionCallback& callback,
                                          const kelp_support::json::Object* hyperparameters);

}  // namespace kelp_algorithms::satisfiability::brindle
