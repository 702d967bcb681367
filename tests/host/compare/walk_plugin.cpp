// A small random walk for exact comparisons, built twice: as it stands, and with
// KELP_WALK_HEAVIER_FLIP, where the block that flips a variable holds one instruction more (a
// prefetch, which changes nothing the walk computes). In an optimised build that block weighs
// one unit more, so every run that flips costs its flips more, its answers unchanged.
#include "kelp/plugin.h"

namespace {

bool satisfied(const kelp::Clause& clause, const kelp::Vec<uint8_t>& assignment) {
  for (const int32_t literal : clause) {
    const uint64_t variable = static_cast<uint64_t>(literal < 0 ? -static_cast<int64_t>(literal) : literal) - 1;
    if ((assignment[variable] != 0) == (literal > 0)) return true;
  }
  return false;
}

kelp::ErrorHandle solve_challenge(const kelp::Challenge& challenge, const kelp::SolutionCallback& callback,
                                  const kelp::Hyperparameters* /*hyperparameters*/) {
  kelp::report(callback, kelp::Solution{kelp::Vec<uint8_t>::zeroed(challenge.variable_count)});
  kelp::ChaChaGenerator rng = kelp::solver_generator(challenge);
  kelp::Vec<uint8_t> assignment = kelp::Vec<uint8_t>::zeroed(challenge.variable_count);
  for (uint8_t& value : assignment) value = kelp::draw_bool(rng) ? 1 : 0;
  const uint64_t clauses = challenge.clauses.size();
  for (uint64_t step = 0; step < 20 * clauses; ++step) {
    const uint64_t start = kelp::draw_below(rng, clauses);
    const kelp::Clause* open = nullptr;
    for (uint64_t k = 0; k < clauses && open == nullptr; ++k) {
      const kelp::Clause& clause = challenge.clauses[(start + k) % clauses];
      if (!satisfied(clause, assignment)) open = &clause;
    }
    if (open == nullptr) {
      kelp::report(callback, kelp::Solution{static_cast<kelp::Vec<uint8_t>&&>(assignment)});
      return nullptr;
    }
    const int32_t literal = (*open)[kelp::draw_below(rng, open->size())];
    const uint64_t variable = static_cast<uint64_t>(literal < 0 ? -static_cast<int64_t>(literal) : literal) - 1;
#ifdef KELP_WALK_HEAVIER_FLIP
    __builtin_prefetch(&assignment[variable]);
#endif
    assignment[variable] ^= 1;
  }
  return nullptr;
}

}  // namespace

KELP_PLUGIN(solve_challenge);
