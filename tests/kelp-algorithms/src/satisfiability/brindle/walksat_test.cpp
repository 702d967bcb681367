// WalkSAT construction and flip_var on small states whose every field can be checked.
#include <gtest/gtest.h>

#include <vector>

#include "kelp-algorithms/src/satisfiability/brindle/walksat.h"
#include "metering/runtime/globals.h"
#include "random/draws.h"
#include "support/failure.h"
#include "tests/fixtures/instances.h"
#include "tests/fixtures/trace.h"

namespace {

using brindle_instances::Clauses;
using brindle_trace::unsat_list;
using kelp_algorithms::satisfiability::brindle::WalkSAT;
using U64s = std::vector<uint64_t>;

// A seed word whose initial assignment is `wanted` (the first draws of the generator decide it).
uint64_t seed_for(const std::vector<uint8_t>& wanted) {
  for (uint64_t seed = 0;; ++seed) {
    auto rng = kelp_random::ChaChaGenerator::from_seed_u64(seed);
    bool match = true;
    for (uint8_t value : wanted) match = match && (kelp_random::draw_bernoulli(rng, 0.5) ? 1 : 0) == value;
    if (match) return seed;
  }
}

WalkSAT state_with(const std::vector<uint8_t>& assignment, const Clauses& clauses) {
  WalkSAT state = WalkSAT::create(brindle_instances::make_challenge(assignment.size(), clauses, seed_for(assignment)));
  EXPECT_EQ(brindle_trace::assignment(state), assignment);
  return state;
}

std::vector<int32_t> scores(const WalkSAT& state) { return brindle_trace::scores(state); }

TEST(WalkSATTest, ConstructionFlagsByEvaluationAndListsUnsatisfiedClausesInOrder) {
  // Variables 1..4 = 1, 0, 1, 0.
  WalkSAT state = state_with({1, 0, 1, 0}, {{2, 4}, {1}, {-1, -3}, {}, {-2, 4}, {2, -2}, {4, 4, -3}});
  EXPECT_EQ(std::vector<uint32_t>(state.sat_flags().begin(), state.sat_flags().end()),
            (std::vector<uint32_t>{0, 1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(unsat_list(state), (U64s{0, 2, 3, 6}));
  EXPECT_EQ(scores(state), (std::vector<int32_t>{0, 0, 0, 0}));  // whatever the flags
  EXPECT_EQ(U64s(state.last_flip().begin(), state.last_flip().end()), (U64s{0, 0, 0, 0}));
  EXPECT_EQ(state.variable_count(), 4U);
  // Four draws of 64 bits.
  EXPECT_EQ(state.rng().index(), 8U);
  EXPECT_EQ(state.rng().counter(), 4U);
}

TEST(WalkSATTest, NoVariablesMeansNoDraws) {
  WalkSAT state = WalkSAT::create(brindle_instances::make_challenge(0, {{}, {}}));
  EXPECT_EQ(state.rng().index(), 64U);
  EXPECT_EQ(state.rng().counter(), 0U);
  EXPECT_EQ(unsat_list(state), (U64s{0, 1}));
}

TEST(WalkSATTest, ALiteralOutsideTheVariablesFailsAtConstruction) {
  const Clauses bad[] = {{{0}}, {{4}}, {{-4}}, {{1, 2}, {3, 0}}, {{1, 1, 5, 1}}, {{INT32_MIN}}, {{INT32_MAX}}};
  for (const Clauses& clauses : bad) {
    // Also when an earlier literal of the clause already satisfies it.
    EXPECT_THROW(WalkSAT::create(brindle_instances::make_challenge(3, clauses, seed_for({1, 1, 1}))),
                 kelp_support::InternalFailure);
  }
  EXPECT_THROW(WalkSAT::create(brindle_instances::make_challenge(0, {{1}})), kelp_support::InternalFailure);
}

TEST(WalkSATTest, AFlipTogglesTheFlagWhateverTheOtherLiteralsHold) {
  WalkSAT state = state_with({1, 1}, {{1, 2}});
  EXPECT_EQ(state.sat_flags()[0], 1U);
  state.flip_var(0, 7);
  EXPECT_EQ(state.sat_flags()[0], 0U);  // although variable 2 still satisfies it
  EXPECT_EQ(unsat_list(state), (U64s{0}));
  EXPECT_EQ(scores(state), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(brindle_trace::assignment(state), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(state.last_flip()[0], 7U);
  state.flip_var(0, 8);
  EXPECT_EQ(state.sat_flags()[0], 1U);
  EXPECT_TRUE(unsat_list(state).empty());
  EXPECT_EQ(scores(state), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(state.last_flip()[0], 8U);
}

TEST(WalkSATTest, AVariableNamedTwiceTogglesOnceAndOthersCountPerOccurrence) {
  WalkSAT opposite = state_with({0, 0, 0, 0, 0}, {{3, -3, 5}});
  const uint32_t before = opposite.sat_flags()[0];
  opposite.flip_var(2, 1);
  EXPECT_EQ(opposite.sat_flags()[0], before ^ 1U);
  EXPECT_EQ(std::abs(opposite.scores()[4]), 1);
  EXPECT_EQ(opposite.scores()[2], 0);

  WalkSAT repeated = state_with({0, 0, 0, 0, 0, 0}, {{4, 4, 6}});
  repeated.flip_var(5, 1);  // the clause was unsatisfied: now counted satisfied, -1 per occurrence
  EXPECT_EQ(scores(repeated), (std::vector<int32_t>{0, 0, 0, -2, 0, 0}));
  repeated.flip_var(5, 2);
  EXPECT_EQ(scores(repeated), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
  repeated.flip_var(3, 3);  // the flipped variable's own score never moves, however often it occurs
  EXPECT_EQ(scores(repeated), (std::vector<int32_t>{0, 0, 0, 0, 0, -1}));
}

TEST(WalkSATTest, RemovalsKeepTheOrderAndAppendsGoLast) {
  // Clause i names only variable i + 1; variables 3, 8 and 10 are false.
  std::vector<uint8_t> assignment(10, 1);
  assignment[2] = assignment[7] = assignment[9] = 0;
  Clauses clauses;
  for (int32_t v = 1; v <= 10; ++v) clauses.push_back({v});
  WalkSAT state = state_with(assignment, clauses);
  EXPECT_EQ(unsat_list(state), (U64s{2, 7, 9}));
  state.flip_var(7, 1);
  EXPECT_EQ(unsat_list(state), (U64s{2, 9}));
  state.flip_var(4, 2);
  EXPECT_EQ(unsat_list(state), (U64s{2, 9, 4}));
  state.flip_var(2, 3);
  state.flip_var(7, 4);
  EXPECT_EQ(unsat_list(state), (U64s{9, 4, 7}));
  EXPECT_EQ(state.unsat_clauses().at(0), 9U);
  EXPECT_EQ(state.unsat_clauses().at(2), 7U);
  EXPECT_THROW((void)state.unsat_clauses().at(3), kelp_support::InternalFailure);
}

TEST(WalkSATTest, AVariableInNoClauseChangesOnlyItsValueAndStamp) {
  WalkSAT state = state_with({1, 0, 1}, {{1, -2}, {}, {2}});
  const U64s list = unsat_list(state);
  const std::vector<uint32_t> flags(state.sat_flags().begin(), state.sat_flags().end());
  state.flip_var(2, 5);
  EXPECT_EQ(brindle_trace::assignment(state), (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(state.last_flip()[2], 5U);
  EXPECT_EQ(unsat_list(state), list);
  EXPECT_EQ(std::vector<uint32_t>(state.sat_flags().begin(), state.sat_flags().end()), flags);
  EXPECT_EQ(scores(state), (std::vector<int32_t>{0, 0, 0}));
  // The empty clause (index 1) is listed from the start and no flip reaches it.
  state.flip_var(0, 6);
  state.flip_var(1, 7);
  const U64s after = unsat_list(state);
  EXPECT_EQ(std::count(after.begin(), after.end(), 1U), 1);
}

TEST(WalkSATTest, FlippingAVariableBeyondTheCountFailsAndChangesNothing) {
  WalkSAT state = state_with({1, 0}, {{1, 2}});
  EXPECT_THROW(state.flip_var(2, 1), kelp_support::InternalFailure);
  EXPECT_THROW(state.flip_var(UINT64_MAX, 1), kelp_support::InternalFailure);
  EXPECT_EQ(brindle_trace::assignment(state), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(state.last_flip()[0] + state.last_flip()[1], 0U);
}

// At the densities searched (a clause or more per variable; below that the per-variable arrays
// alone outweigh the clauses). Twice: so that a worker, which also holds the host's copy, stays
// within three times the Challenge.
TEST(WalkSATTest, SetUpNeedsAtMostTwiceTheChallengesClauseBytes) {
  struct Shape {
    uint64_t variable_count;
    Clauses clauses;
  };
  std::vector<Shape> shapes;
  for (uint32_t density : {1000, 4267}) {
    const brindle_instances::Challenge generated = brindle_instances::generated(3000, density);
    Shape shape{generated.variable_count, {}};
    for (const auto& clause : generated.clauses) shape.clauses.emplace_back(clause.begin(), clause.end());
    shapes.push_back(std::move(shape));
  }
  // Uneven lengths and a long clause take the slower paths of set-up.
  Clauses uneven = shapes.back().clauses;
  for (size_t c = 0; c < uneven.size(); c += 3) uneven[c].pop_back();
  uneven[7].assign(400, 5);
  shapes.push_back({3000, uneven});
  for (const Shape& shape : shapes) {
    const brindle_instances::Challenge challenge =
        brindle_instances::make_challenge(shape.variable_count, shape.clauses);
    uint64_t clause_bytes = challenge.clauses.capacity() * sizeof(brindle_instances::Clause);
    for (const auto& clause : challenge.clauses) clause_bytes += clause.capacity() * sizeof(int32_t);
    const int64_t before = __curr_memory_usage;
    __max_memory_usage = before;
    { WalkSAT state = WalkSAT::create(challenge); }
    EXPECT_LE(static_cast<uint64_t>(__max_memory_usage - before), 2 * clause_bytes);
    EXPECT_EQ(__curr_memory_usage, before);
  }
}

}  // namespace
