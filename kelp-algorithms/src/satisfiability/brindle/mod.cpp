#include "kelp-algorithms/src/satisfiability/brindle/mod.h"

#include <cstdio>

#include "kelp-algorithms/src/satisfiability/brindle/search.h"

namespace kelp_algorithms::satisfiability::brindle {

using kelp_challenges::satisfiability::Challenge;
using kelp_challenges::satisfiability::Solution;

kelp_support::ErrorHandle solve_challenge(const Challenge& challenge, const SolutionCallback& callback,
                                          const kelp_support::json::Object* /*hyperparameters*/) {
  // First report: all false, before anything else, whatever the clauses hold.
  report(callback, Solution{kelp_support::Vec<uint8_t>::zeroed(challenge.variable_count)});
  solve_with_limits(challenge, callback, SearchLimits{});
  return nullptr;
}

void help() { std::fputs("No help information available.\n", stdout); }

}  // namespace kelp_algorithms::satisfiability::brindle
