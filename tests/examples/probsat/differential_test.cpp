// The search against the plain reference, flip for flip: the same variable flipped, the same
// assignment, the same false list in the same order and every break count, on random
// instances of mixed clause lengths with repeated and opposite literals, with and without
// restarts, on both the fixed-stride and the general clause layout.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "examples/probsat/search.h"
#include "examples/probsat/settings.h"
#include "tests/examples/probsat/reference_probsat.h"
#include "tests/fixtures/instances.h"

namespace {

using brindle_instances::Clauses;

// Clauses of 1 to max_length literals over few variables, so that repeats and complements occur.
Clauses mixed_clauses(std::mt19937_64& random, uint32_t variable_count, uint32_t clause_count, int max_length) {
  Clauses clauses(clause_count);
  std::uniform_int_distribution<int> length(1, max_length);
  std::uniform_int_distribution<int32_t> variable(1, static_cast<int32_t>(variable_count));
  for (auto& clause : clauses) {
    for (int k = length(random); k > 0; --k) clause.push_back(random() % 2 != 0 ? variable(random) : -variable(random));
  }
  return clauses;
}

struct Lockstep {
  probsat_reference::Reference& reference;
  const probsat::Formula& formula;
  uint64_t flips = 0;
  uint64_t restarts = 0;

  template <class Search>
  void after_flip(const Search& search, uint32_t variable) {
    ++flips;
    ASSERT_EQ(variable, reference.step()) << "flip " << flips;
    compare(search);
  }
  template <class Search>
  void after_restart(const Search& search) {
    ++restarts;
    reference.restart();
    compare(search);
  }
  template <class Search>
  void compare(const Search& search) {
    const std::vector<uint8_t> assignment(search.assignment().begin(), search.assignment().end());
    ASSERT_EQ(assignment, reference.assignment()) << "after flip " << flips;
    const std::vector<uint32_t> listed(search.false_clauses(), search.false_clauses() + search.false_count());
    ASSERT_EQ(listed, reference.false_list()) << "after flip " << flips;
    for (uint32_t v = 0; v < formula.searched_variables; ++v) {
      ASSERT_EQ(search.break_counts()[v], reference.break_count(v)) << "variable " << v << " after flip " << flips;
    }
  }
};

TEST(ProbsatDifferentialTest, TheSearchMakesTheReferencesFlipsWithTheSameFalseListAndBreakCounts) {
  struct Case {
    uint32_t variables;
    uint32_t clauses;
    int max_length;
    uint64_t restart_interval;
    bool stride_three;
  };
  const std::vector<Case> cases = {
      {12, 60, 3, 0, true},                            // fixed stride, short clauses padded
      {30, 140, 3, 97, true},                          // and restarts
      {16, 90, 6, 0, false},                           // general layout, exponential f
      {40, 200, 5, 150, false}, {8, 80, 9, 0, false},  // long clauses: many repeats and tautologies
  };
  std::mt19937_64 random(15);
  uint64_t total_flips = 0;
  for (const Case& test : cases) {
    for (uint64_t seed = 0; seed < 3; ++seed) {
      SCOPED_TRACE(testing::Message() << test.variables << " variables, " << test.clauses << " clauses, seed " << seed);
      const Clauses clauses = mixed_clauses(random, test.variables, test.clauses, test.max_length);
      const auto challenge = brindle_instances::make_challenge(test.variables, clauses, seed);
      const probsat::Formula formula = probsat::Formula::build(challenge);
      ASSERT_EQ(formula.stride_three, test.stride_three);
      const probsat::BreakWeights weights = probsat::break_weights(probsat::Settings{}, formula);
      probsat_reference::Reference reference(test.variables, clauses,
                                             std::vector<uint64_t>(weights.weight.begin(), weights.weight.end()),
                                             kelp::solver_generator(challenge));
      Lockstep lockstep{reference, formula};
      const probsat::End end =
          probsat::with_search(formula, weights, kelp::solver_generator(challenge), [&](auto& search) {
            lockstep.compare(search);
            return probsat::run(search, {2000, test.restart_interval, UINT64_MAX}, lockstep);
          });
      if (HasFatalFailure()) return;
      EXPECT_EQ(end == probsat::End::solved, reference.false_list().empty());
      EXPECT_EQ(lockstep.flips == 2000, end == probsat::End::flip_limit);
      if (test.restart_interval != 0) {  // one before every interval's first flip, the first excepted
        EXPECT_GE(lockstep.restarts, (lockstep.flips - 1) / test.restart_interval);
        EXPECT_LE(lockstep.restarts, lockstep.flips / test.restart_interval);
      }
      total_flips += lockstep.flips;
    }
  }
  EXPECT_GT(total_flips, 10000U) << "the instances should keep the search busy";
}

}  // namespace
