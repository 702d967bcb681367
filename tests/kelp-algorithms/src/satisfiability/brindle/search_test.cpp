// The search and solve_challenge: the binding reference runs, the ways a search ends, the
// reports and the callback discipline.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/callbacks.h"
#include "kelp-algorithms/src/satisfiability/brindle/mod.h"
#include "kelp-algorithms/src/satisfiability/brindle/search.h"
#include "random/draws.h"
#include "support/failure.h"
#include "tests/fixtures/instances.h"
#include "tests/fixtures/reference_walksat.h"
#include "tests/fixtures/trace.h"

namespace {

namespace brindle = kelp_algorithms::satisfiability::brindle;
using brindle_instances::Challenge;
using brindle_trace::RecordingHooks;
using brindle_trace::Trace;
using Flips = std::vector<std::pair<uint64_t, uint64_t>>;
using Reports = std::vector<std::vector<uint8_t>>;

// The result only borrows: it holds the recorder's data pointer and the address of its ops, so the
// recorder must outlive the solve it is handed to.
kelp_algorithms::SolutionCallback callback_of(kelp_host::RecordingCallback& callback) {
  return {callback.data(), &callback.ops()};
}

// A search that never reaches the clock's limit unless the test scripts it.
const brindle::SearchLimits kSmall{10, 1000, UINT64_MAX};

// Pins the order of the search itself: a changed draw, tie-break or list order shows up here as a
// different variable at some stamp, even where the final reports would still agree.
TEST(SearchTest, TheFirstTwelveFlipsOfTheReferenceInstance) {
  const Challenge challenge = brindle_instances::generated(12, 4267);
  ASSERT_EQ(challenge.clauses.size(), 51U);
  Trace trace;
  kelp_host::RecordingCallback callback;
  brindle::SearchLimits limits = kSmall;
  limits.steps_per_round = 12;
  limits.rounds = 1;
  brindle::solve_with_limits(challenge, callback_of(callback), limits, RecordingHooks{&trace});
  // One round of twelve steps leaves more than twelve flips when the perturbation closing the
  // round adds its own, so the size is a lower bound and only the first twelve are compared.
  ASSERT_GE(trace.flips.size(), 12U);
  // Pairs are variable, then stamp. Variable 8 comes back at stamps 2, 5 and 10, and 7 is flipped
  // twice running at 11 and 12.
  EXPECT_EQ(
      Flips(trace.flips.begin(), trace.flips.begin() + 12),
      (Flips{{11, 1}, {8, 2}, {5, 3}, {9, 4}, {8, 5}, {4, 6}, {10, 7}, {3, 8}, {7, 9}, {8, 10}, {7, 11}, {7, 12}}));
}

TEST(SearchTest, TheSmallReferenceInstanceReportsItsInitialAssignmentAtStepOne) {
  const Challenge challenge = brindle_instances::generated(5, 1000);
  kelp_host::RecordingCallback callback;
  EXPECT_EQ(brindle::solve_challenge(challenge, callback_of(callback), nullptr), nullptr);
  EXPECT_EQ(callback.solutions(), (Reports{{0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}));

  // Same instance with hooks attached: an empty trace shows that the second report above is the
  // initial assignment, reached without a single flip or recorded step.
  Trace trace;
  brindle::solve_with_limits(challenge, callback_of(callback), kSmall, RecordingHooks{&trace});
  EXPECT_TRUE(trace.flips.empty());
  EXPECT_TRUE(trace.steps.empty());
}

TEST(SearchTest, NoClausesGiveTwoReportsAfterExactlyOneDrawPerVariable) {
  // Each draw takes two 32-bit words of a 64-word buffer, so 31, 32 and 33 variables stop just
  // short of its end, exactly at it, and just after a refill.
  for (uint64_t n : {0, 1, 31, 32, 33, 100}) {
    SCOPED_TRACE(n);
    const Challenge challenge = brindle_instances::make_challenge(n, {}, n * 977);
    kelp_host::RecordingCallback callback;
    EXPECT_EQ(brindle::solve_challenge(challenge, callback_of(callback), nullptr), nullptr);
    ASSERT_EQ(callback.solutions().size(), 2U);
    EXPECT_EQ(callback.solutions()[0], std::vector<uint8_t>(n, 0));

    brindle::WalkSAT state = brindle::WalkSAT::create(challenge);
    kelp_host::RecordingCallback second;
    RecordingHooks hooks;
    // Calling search directly skips the all-false report that solve_challenge makes first, hence
    // one solution here against two above.
    brindle::search(state, callback_of(second), kSmall, hooks);
    ASSERT_EQ(second.solutions().size(), 1U);
    EXPECT_EQ(second.solutions()[0], callback.solutions()[1]);
    auto fresh = kelp_random::ChaChaGenerator::from_seed_u64(n * 977);
    std::vector<uint8_t> expected;
    for (uint64_t v = 0; v < n; ++v) expected.push_back(kelp_random::draw_bernoulli(fresh, 0.5) ? 1 : 0);
    EXPECT_EQ(second.solutions()[0], expected);
    // Index and counter are needed together: 0 draws and 32 draws both leave the index at 64, and
    // only the block counter tells them apart.
    EXPECT_EQ(state.rng().index(), fresh.index());
    EXPECT_EQ(state.rng().counter(), fresh.counter());
    EXPECT_EQ(hooks.readings, 1U) << "the report comes before the step's clock reading";
  }
}

TEST(SearchTest, CallbackErrorsOnEitherReportAreIgnored) {
  for (const std::set<uint64_t>& failing : {std::set<uint64_t>{1}, std::set<uint64_t>{2}, std::set<uint64_t>{1, 2}}) {
    const Challenge challenge = brindle_instances::generated(5, 1000);
    kelp_host::RecordingCallback callback;
    // Report numbers count from 1, so the three sets fail the all-false report, the found
    // assignment, and both. The recorder still keeps a failed report, which lets the test see that
    // the search went on.
    callback.fail_reports(failing);
    EXPECT_EQ(brindle::solve_challenge(challenge, callback_of(callback), nullptr), nullptr);
    EXPECT_EQ(callback.solutions(), (Reports{{0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}));
  }
}

// No flip can satisfy a clause without literals, so it stays listed until a random walk picks it
// and has to draw a literal from a range of size zero.
TEST(SearchTest, AnEmptyClausePickedForARandomWalkFailsAfterTheFirstReport) {
  const Challenge challenge = brindle_instances::make_challenge(1, {{}});
  kelp_host::RecordingCallback callback;
  // EXPECT_THROW would check only the type; catching by hand lets the message be compared as well.
  try {
    (void)brindle::solve_challenge(challenge, callback_of(callback), nullptr);
    FAIL() << "no failure";
  } catch (const kelp_support::InternalFailure& failure) {
    EXPECT_EQ(std::string(failure.message().data(), failure.message().size()), "cannot sample empty range");
  }
  EXPECT_EQ(callback.solutions(), (Reports{{0}}));
}

TEST(SearchTest, EveryRoundEndsWithAPerturbationTheLastOneIncluded) {
  const Challenge challenge = brindle_instances::generated(40, 4267, 3);
  Trace trace;
  kelp_host::RecordingCallback callback;
  brindle::solve_with_limits(challenge, callback_of(callback), {3, 7, UINT64_MAX}, RecordingHooks{&trace});
  // solve_with_limits makes no all-false report of its own, so an empty record means that no round
  // found a solution.
  EXPECT_TRUE(callback.solutions().empty());
  // 3 rounds of 7 steps: the perturbations are not recorded as steps.
  ASSERT_EQ(trace.steps.size(), 21U);
  // Stamps 1..7 (a greedy step on an empty clause could skip one, but this instance has none),
  // then the perturbation's stamp-0 flips, three times over.
  std::vector<std::vector<uint64_t>> rounds(1);
  for (const auto& [var, stamp] : trace.flips) {
    // Stamps restart at 1 in each round, so a 1 opens a new group unless the current one is still
    // empty, as it is for the very first flip.
    if (stamp == 1 && !rounds.back().empty()) rounds.emplace_back();
    rounds.back().push_back(stamp);
  }
  ASSERT_EQ(rounds.size(), 3U);
  for (const auto& stamps : rounds) {
    // Strictly more than 7 demands at least one perturbation flip, in the last round too, where no
    // step follows to use it.
    ASSERT_GT(stamps.size(), 7U);
    EXPECT_EQ(std::vector<uint64_t>(stamps.begin(), stamps.begin() + 7), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(std::count(stamps.begin() + 7, stamps.end(), 0U), static_cast<long>(stamps.size() - 7));
  }
}

TEST(SearchTest, TheTimeLimitIsStrictAndReadOncePerStep) {
  // The instance must stay unsolved for at least 17 steps; an earlier solution would end the
  // search before the clock does.
  const Challenge challenge = brindle_instances::generated(40, 4267, 1);
  for (uint64_t limit : {0, 1, 5, 17}) {
    SCOPED_TRACE(limit);
    Trace trace;
    RecordingHooks hooks{&trace, 1};  // the start reads 0, step s reads s
    kelp_host::RecordingCallback callback;
    brindle::solve_with_limits(challenge, callback_of(callback), {10, 1000, limit}, hooks);
    // Steps 1..limit run (elapsed == limit does not stop), step limit + 1 stops before any draw.
    EXPECT_EQ(trace.steps.size(), limit);
    // One reading at the start, one per step run, and one for the step that stops. For limit 5
    // that is 1 + 5 + 1 = 7; for limit 0 it is 2, with no step run.
    EXPECT_EQ(hooks.readings, limit + 2);
    EXPECT_TRUE(callback.solutions().empty());
  }
}

// The scripted clock makes five seconds pass in a handful of readings, so the default limit is
// tested without waiting.
TEST(SearchTest, TheDefaultLimitStopsJustAfterFiveSeconds) {
  const Challenge challenge = brindle_instances::generated(40, 4267, 1);
  Trace trace;
  RecordingHooks hooks{&trace, 1000000000};  // one second per reading
  kelp_host::RecordingCallback callback;
  brindle::solve_with_limits(challenge, callback_of(callback), brindle::SearchLimits{}, hooks);
  // Readings 1 s .. 5 s (exactly 5.000000000 s included) let the step run; 6 s ends the search.
  EXPECT_EQ(trace.steps.size(), 5U);
}

// The flips alone, under a clock that advances 1 ns a reading: for searches too large to
// record every step's whole state.
struct FlipHooks {
  Trace* trace;
  uint64_t reading = 0;
  uint64_t now_ns() { return reading++; }
  void on_flip(uint64_t var, uint64_t stamp) { trace->flips.emplace_back(var, stamp); }
  template <class State>
  void after_step(const State& /*state*/) {}
};

// Beyond the size where the search asks for its next pick's clauses a step ahead (reading the
// list and the generator's buffer, never drawing), it still makes the steps of the direct design.
TEST(SearchTest, AskingForTheNextPickAheadLeavesTheStepsAsTheyAre) {
  const Challenge challenge = brindle_instances::generated(66000, 4267);
  brindle::WalkSAT state = brindle::WalkSAT::create(challenge);
  ASSERT_TRUE(state.looks_ahead());
  auto reference = brindle_reference::ReferenceWalkSAT::create(challenge);
  // The clock ends the search before the round's perturbation, which the direct design would
  // take long over.
  const brindle::SearchLimits limits{1, UINT64_MAX, 40};
  Trace trace;
  Trace reference_trace;
  FlipHooks flips{&trace};
  FlipHooks reference_flips{&reference_trace};
  kelp_host::RecordingCallback callback;
  brindle::search(state, callback_of(callback), limits, flips);
  brindle_reference::search(reference, limits, reference_flips);
  EXPECT_EQ(trace.flips.size(), 40U);
  EXPECT_EQ(trace.flips, reference_trace.flips);
  EXPECT_EQ(brindle_trace::unsat_list(state), reference.unsat_clauses);
  EXPECT_EQ(brindle_trace::scores(state), reference.scores);
  EXPECT_EQ(state.rng().index(), reference.rng.index());
}

TEST(SearchTest, TheMonotonicClockEndsALongSearchWithoutAReport) {
  const Challenge challenge = brindle_instances::generated(300, 4267, 2);
  kelp_host::RecordingCallback callback;
  // No hooks are passed, so real time is read. With UINT64_MAX steps in the single round, only the
  // limit of 2,000,000 ns (2 ms) can end the search in practice.
  brindle::solve_with_limits(challenge, callback_of(callback), {1, UINT64_MAX, 2000000});
  EXPECT_TRUE(callback.solutions().empty());
}

}  // namespace
