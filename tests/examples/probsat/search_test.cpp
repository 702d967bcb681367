// How a search ends: at once when the first assignment satisfies, at exactly max_flips, and at
// the first clock reading past the limit, which comes every 1024 flips.
#include <gtest/gtest.h>

#include "examples/probsat/search.h"
#include "examples/probsat/settings.h"
#include "tests/examples/probsat/counting_observer.h"
#include "tests/fixtures/instances.h"

namespace {

// Runs `limits` on the instance; the end and the number of flips made.
std::pair<probsat::End, uint64_t> run(uint64_t variable_count, const brindle_instances::Clauses& clauses,
                                      const probsat::Limits& limits) {
  const auto challenge = brindle_instances::make_challenge(variable_count, clauses, 7);
  const probsat::Formula formula = probsat::Formula::build(challenge);
  const auto weights = probsat::BreakWeights::build(probsat::BreakFunction::polynomial, 2.06, 0.9,
                                                    formula.max_occurrences, formula.max_length);
  probsat_testing::CountingObserver count;
  const probsat::End end = probsat::with_search(formula, weights, kelp::solver_generator(challenge),
                                                [&](auto& search) { return probsat::run(search, limits, count); });
  return {end, count.flips};
}

TEST(ProbsatSearchTest, ASearchEndsSolvedAtItsFlipLimitOrAtTheFirstClockReadingPastTheLimit) {
  const brindle_instances::Clauses never = {{1}, {-1}, {2, 3}};  // one of the first two is always false
  EXPECT_EQ(run(3, never, {1500, 0, UINT64_MAX}), std::make_pair(probsat::End::flip_limit, uint64_t{1500}));
  EXPECT_EQ(run(3, never, {0, 0, UINT64_MAX}), std::make_pair(probsat::End::flip_limit, uint64_t{0}));
  EXPECT_EQ(run(3, never, {UINT64_MAX, 0, 0}), std::make_pair(probsat::End::time_limit, uint64_t{1024}));
  EXPECT_EQ(run(3, never, {5000, 7, 0}), std::make_pair(probsat::End::time_limit, uint64_t{1024}))
      << "restarts are not flips";
  // Without clauses, or with only tautologies, the first assignment satisfies: no flip, not even
  // with a flip limit of 0.
  EXPECT_EQ(run(4, {}, {0, 0, 0}), std::make_pair(probsat::End::solved, uint64_t{0}));
  EXPECT_EQ(run(2, {{1, -1}, {2, -2, 1}}, {0, 0, 0}), std::make_pair(probsat::End::solved, uint64_t{0}));
}

}  // namespace
