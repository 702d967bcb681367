// A tiny solver: guesses assignments at random, seeded from the challenge, and reports the
// first that satisfies every clause. Hyperparameter "guesses" (a whole number, default 1000).
#include <vector>

#include "kelp/plugin.h"

namespace {

// A clause without literals fails, and a challenge without clauses passes.
bool satisfies(const kelp::Challenge& challenge, const kelp::Vec<uint8_t>& assignment) {
  for (const kelp::Clause& clause : challenge.clauses) {
    bool satisfied = false;
    for (const int32_t literal : clause) {
      // Literals count variables from 1, the assignment from 0. The negation is done in 64 bits
      // because the lowest int32_t has no positive counterpart. Literal -3 reads assignment[2] and
      // holds when that is 0.
      const uint64_t variable = static_cast<uint64_t>(literal < 0 ? -static_cast<int64_t>(literal) : literal) - 1;
      satisfied = satisfied || (assignment[variable] != 0) == (literal > 0);  // index checked
    }
    if (!satisfied) return false;
  }
  return true;
}

kelp::ErrorHandle solve_challenge(const kelp::Challenge& challenge, const kelp::SolutionCallback& callback,
                                  const kelp::Hyperparameters* hyperparameters) {
  kelp::HyperparameterReader read(hyperparameters, "random_guess");
  const uint64_t guesses = read.whole("guesses", 1000);
  if (kelp::ErrorHandle error = read.finish()) return error;
  kelp::report(callback, kelp::Solution{kelp::Vec<uint8_t>::zeroed(challenge.variable_count)});
  kelp::ChaChaGenerator rng = kelp::solver_generator(challenge);
  // A standard container works too, counted like a Vec: here, the guesses' satisfied counts.
  std::vector<uint64_t, kelp::Allocator<uint64_t>> history;
  for (uint64_t guess = 0; guess < guesses; ++guess) {
    kelp::Vec<uint8_t> assignment = kelp::Vec<uint8_t>::zeroed(challenge.variable_count);
    for (uint8_t& value : assignment) value = kelp::draw_bool(rng) ? 1 : 0;
    const bool found = satisfies(challenge, assignment);
    history.push_back(found ? 1 : 0);
    if (found) {
      kelp::report(callback, kelp::Solution{static_cast<kelp::Vec<uint8_t>&&>(assignment)});
      break;
    }
  }
  return nullptr;
}

}  // namespace

KELP_PLUGIN(solve_challenge, "random_guess: random assignments; hyperparameter \"guesses\" (default 1000)\n");
