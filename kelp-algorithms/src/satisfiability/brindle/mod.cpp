#include "kelp-algorithms/src/satisfiability/brindle/mod.h"

#include "kelp-algorithms/src/satisfiability/brindle/search.h"
#include "kelp/plugin.h"

namespace kelp_algorithms::satisfiability::brindle {

using kelp::Challenge;
using kelp::Solution;

kelp::ErrorHandle solve_challenge(const Challenge& challenge, const SolutionCallback& callback,
                                  const kelp::Hyperparameters* /*hyperparameters*/) {
  // First report: all false, before anything else, whatever the clauses hold.
  report(callback, Solution{kelp::Vec<uint8_t>::zeroed(challenge.variable_count)});
  solve_with_limits(challenge, callback, SearchLimits{});
  return nullptr;
}

}  // namespace kelp_algorithms::satisfiability::brindle

// brindle's exports, through the same API as any author's plugin; help prints the default line.
KELP_PLUGIN(kelp_algorithms::satisfiability::brindle::solve_challenge);
