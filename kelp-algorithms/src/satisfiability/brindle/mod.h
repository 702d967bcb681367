// The `brindle` solver: a stochastic local search in the manner of WalkSAT.
#pragma once

#include "kelp-algorithms/src/solution_callback.h"
#include "kelp/plugin.h"

namespace kelp_algorithms::satisfiability::brindle {

// Reports an all-false assignment, then searches and reports an assignment once no clause is
// flagged unsatisfied. The hyperparameters (null when absent) are never read. Returns success
// (null) on every way out that is not an internal failure.
kelp::ErrorHandle solve_challenge(const kelp::Challenge& challenge, const SolutionCallback& callback,
                                  const kelp::Hyperparameters* hyperparameters);

}  // namespace kelp_algorithms::satisfiability::brindle
