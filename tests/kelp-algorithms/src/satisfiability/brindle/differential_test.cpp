// The solver, in both widths of its state, against the direct design on many instances: every flip, every list, every
// score, the generator's position after each step, and how the search ended.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "host/callbacks.h"
#include "kelp-algorithms/src/satisfiability/brindle/search.h"
#include "support/failure.h"
#include "tests/fixtures/instances.h"
#include "tests/fixtures/reference_walksat.h"
#include "tests/fixtures/trace.h"

namespace {

namespace brindle = kelp_algorithms::satisfiability::brindle;
using brindle_instances::Challenge;
using brindle_instances::Clauses;
using brindle_trace::RecordingHooks;
using brindle_trace::Trace;

// All that one search leaves behind, in a form shared by the solver and the direct design so that
// the two can be compared field by field. If the state could not be built, only the defaults
// remain.
struct Outcome {
  bool built = false;
  std::optional<std::vector<uint8_t>> report;
  std::string failure;  // the internal failure's message, if the search ended in one
  Trace trace;
  std::vector<uint8_t> final_assignment;
  // The generator's position shows a number drawn too many or too few even when the flips and the
  // result agree.
  uint64_t rng_index = 0;
  uint64_t rng_counter = 0;
};

// Copies by pointer and length, so it does not rely on a terminating zero.
std::string message_of(const kelp_support::InternalFailure& failure) {
  return {failure.message().data(), failure.message().size()};
}

// Runs one width of the solver. A failure while building and a failure while searching are caught
// apart: the first returns at once with built false, the second keeps its message and the final
// state is still recorded.
template <class State>
Outcome run_solver(const Challenge& challenge, const brindle::SearchLimits& limits) {
  Outcome outcome;
  // Optional, because the state is created inside the try block but is needed after it.
  std::optional<State> state;
  try {
    state.emplace(State::create(challenge));
  } catch (const kelp_support::InternalFailure&) {
    return outcome;
  }
  outcome.built = true;
  kelp_host::RecordingCallback callback;
  // The hooks write straight into the outcome through this pointer, so the outcome has to stay in
  // place until the search ends.
  RecordingHooks hooks{&outcome.trace};
  try {
    brindle::search(*state, kelp_algorithms::SolutionCallback{callback.data(), &callback.ops()}, limits, hooks);
  } catch (const kelp_support::InternalFailure& failure) {
    outcome.failure = message_of(failure);
  }
  if (!callback.solutions().empty()) outcome.report = callback.solutions().back();
  // A search may report a solution once at most; this would expose a second report, which taking
  // the last one hides.
  EXPECT_LE(callback.solutions().size(), 1U);
  outcome.final_assignment = brindle_trace::assignment(*state);
  outcome.rng_index = state->rng().index();
  outcome.rng_counter = state->rng().counter();
  return outcome;
}

// The counterpart of run_solver for the direct design. It signals a bad instance by
// std::out_of_range instead of an internal failure, and both end as built false. Its search
// returns the report instead of calling back.
Outcome run_reference(const Challenge& challenge, const brindle::SearchLimits& limits) {
  Outcome outcome;
  std::optional<brindle_reference::ReferenceWalkSAT> state;
  try {
    state.emplace(brindle_reference::ReferenceWalkSAT::create(challenge));
  } catch (const std::out_of_range&) {
    return outcome;
  }
  outcome.built = true;
  RecordingHooks hooks{&outcome.trace};
  try {
    outcome.report = brindle_reference::search(*state, limits, hooks);
  } catch (const kelp_support::InternalFailure& failure) {
    outcome.failure = message_of(failure);
  }
  outcome.final_assignment = state->assignment;
  outcome.rng_index = state->rng.index();
  outcome.rng_counter = state->rng.counter();
  return outcome;
}

// How often each kind of ending was seen, so that the suite is known to cover them all.
struct Coverage {
  int reports = 0, failures = 0, exhausted = 0, rejected = 0, perturbation_flips = 0;
};

// The solver in both widths against the direct design.
void expect_same(const Challenge& challenge, const brindle::SearchLimits& limits, Coverage& coverage) {
  const Outcome reference = run_reference(challenge, limits);
  const Outcome solvers[] = {run_solver<brindle::WalkSAT>(challenge, limits),
                             run_solver<brindle::WideWalkSAT>(challenge, limits)};
  for (const Outcome& solver : solvers) {
    SCOPED_TRACE(&solver == &solvers[0] ? "32-bit state" : "64-bit state");
    // An ASSERT returns from this function, so after such a mismatch the instance adds nothing to
    // the coverage.
    ASSERT_EQ(solver.built, reference.built);
    // Both sides refused the instance, so there is nothing more to compare.
    if (!solver.built) continue;
    ASSERT_EQ(solver.trace.flips, reference.trace.flips);
    // Equal lengths are established first, which keeps the index into the reference in range
    // below.
    ASSERT_EQ(solver.trace.steps.size(), reference.trace.steps.size());
    // Going record by record stops at the first step that differs, where the two searches parted.
    for (size_t i = 0; i < solver.trace.steps.size(); ++i) {
      ASSERT_EQ(solver.trace.steps[i], reference.trace.steps[i]) << "after step record " << i;
    }
    EXPECT_EQ(solver.report, reference.report);
    EXPECT_EQ(solver.failure, reference.failure);
    EXPECT_EQ(solver.final_assignment, reference.final_assignment);
    EXPECT_EQ(solver.rng_index, reference.rng_index);
    EXPECT_EQ(solver.rng_counter, reference.rng_counter);
  }
  // Only the 32-bit run is counted, so an instance counts once and not once per width.
  const Outcome& solver = solvers[0];
  if (!solver.built) {
    ++coverage.rejected;
    return;
  }
  coverage.reports += solver.report.has_value();
  coverage.failures += !solver.failure.empty();
  // Neither a report nor a failure means that the search ran out of its limits.
  coverage.exhausted += !solver.report && solver.failure.empty();
  // A flip recorded with stamp 0 is counted as a perturbation flip.
  for (const auto& [var, stamp] : solver.trace.flips) coverage.perturbation_flips += stamp == 0;
}

TEST(DifferentialTest, HandMadeInstancesMatchTheDirectDesign) {
  struct Case {
    uint64_t variable_count;
    Clauses clauses;
  };
  // These reach shapes that random instances seldom give: no variables, no clauses, empty clauses,
  // a literal repeated or opposed within a clause, and pairs of unit clauses that cannot both
  // hold. The last four contain literals that name no variable: 0, 4 among 3, INT32_MIN, and 1
  // among none.
  const Case cases[] = {
      {0, {}},
      {4, {}},
      {0, {{}}},
      {1, {{}}},
      {3, {{1, 2}, {}, {-3}}},
      {2, {{1, 2}}},
      {5, {{3, -3, 5}, {-5, 1}, {2, 4}}},
      {6, {{4, 4, 6}, {-4, -4, -4}, {6, -6, 6}, {1, 2, 3}}},
      {3, {{1}, {-1}, {2}, {-2}, {3}, {-3}}},
      {2, {{1, 1, 1, 1, 1, 1, 1, 1}, {-2, 2, -2}, {1, -2}}},
      {3, {{1, 0}, {2}}},
      {3, {{4}}},
      {3, {{INT32_MIN}}},
      {0, {{1}}},
  };
  const brindle::SearchLimits limits{3, 40, 1};
  Coverage coverage;
  // The 14 cases under 24 seeds make 336 comparisons, so each shape is searched from different
  // generator states.
  for (uint64_t seed = 0; seed < 24; ++seed) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", n " << c.variable_count << ", " << c.clauses.size()
                                      << " clauses");
      expect_same(brindle_instances::make_challenge(c.variable_count, c.clauses, seed), limits, coverage);
    }
  }
  // Agreement alone would also hold if all searches ended the same way, so the test fails when a
  // kind of ending no longer occurs.
  EXPECT_GT(coverage.reports, 0);
  EXPECT_GT(coverage.failures, 0);
  EXPECT_GT(coverage.exhausted, 0);
  EXPECT_GT(coverage.rejected, 0);
  EXPECT_GT(coverage.perturbation_flips, 0);
}

TEST(DifferentialTest, RandomInstancesOfMixedClauseLengthsMatchTheDirectDesign) {
  // One seeded generator supplies sizes, clauses, limits and challenge seeds. An added draw
  // anywhere in the loop changes all the instances after it.
  std::mt19937_64 random(20261222);
  Coverage coverage;
  for (int instance = 0; instance < 300; ++instance) {
    // From 1 to 40 variables and from 0 to 119 clauses, so instances without clauses occur as
    // well.
    const uint64_t n = 1 + random() % 40;
    const uint64_t m = random() % 120;
    Clauses clauses = brindle_instances::random_clauses(random, n, m);
    // Mostly without empty clauses, so that searches run long enough to reach round ends.
    if (instance % 3 != 0) std::erase_if(clauses, [](const auto& clause) { return clause.empty(); });
    SCOPED_TRACE(testing::Message() << "instance " << instance);
    // Braces evaluate their elements from left to right, so the two draws have a fixed order.
    const brindle::SearchLimits limits{1 + random() % 3, 1 + random() % 150, 1};
    expect_same(brindle_instances::make_challenge(n, clauses, random()), limits, coverage);
  }
  EXPECT_GT(coverage.reports, 0);
  EXPECT_GT(coverage.failures, 0);
  EXPECT_GT(coverage.exhausted, 0);
  EXPECT_GT(coverage.perturbation_flips, 0);
}

TEST(DifferentialTest, GeneratedInstancesMatchTheDirectDesign) {
  struct Size {
    uint64_t variable_count;
    uint32_t per_thousand;
  };
  const Size sizes[] = {{5, 1000}, {12, 4267}, {30, 2000}, {60, 4267}, {200, 4267}, {300, 500}};
  Coverage coverage;
  for (const Size& size : sizes) {
    // Six offsets for each of the six sizes give 36 instances.
    for (uint8_t offset = 0; offset < 6; ++offset) {
      SCOPED_TRACE(testing::Message() << "n " << size.variable_count << ", d " << size.per_thousand << ", offset "
                                      << int(offset));
      expect_same(brindle_instances::generated(size.variable_count, size.per_thousand, offset), {2, 300, 1}, coverage);
    }
  }
  // Only these two endings are required here; the tests above cover the others.
  EXPECT_GT(coverage.reports, 0);
  EXPECT_GT(coverage.exhausted, 0);
}

}  // namespace
