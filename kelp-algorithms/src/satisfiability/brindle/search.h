// The search of one `brindle` solve: rounds of steps, each picking a clause flagged
// unsatisfied and flipping one of its variables, at random or greedily by score, with a
// random perturbation after every round; bounded by a step budget and a time limit.
#pragma once

#include <time.h>

#include <bit>
#include <cstdint>
#include <optional>

#include "kelp-algorithms/src/satisfiability/brindle/walksat.h"
#include "kelp-algorithms/src/solution_callback.h"
#include "kelp/plugin.h"

// A fuzzing or test build may shrink the search so that whole calls take milliseconds.
#ifndef KELP_SEARCH_ROUNDS
#define KELP_SEARCH_ROUNDS 10
#endif
#ifndef KELP_SEARCH_STEPS_PER_ROUND
#define KELP_SEARCH_STEPS_PER_ROUND 10000000
#endif
#ifndef KELP_SEARCH_TIME_LIMIT_NS
#define KELP_SEARCH_TIME_LIMIT_NS 5000000000
#endif

namespace kelp_algorithms::satisfiability::brindle {

struct SearchLimits {
  uint64_t rounds = KELP_SEARCH_ROUNDS;
  uint64_t steps_per_round = KELP_SEARCH_STEPS_PER_ROUND;
  // The search stops at the first step whose clock reading lies strictly beyond this.
  uint64_t time_limit_ns = KELP_SEARCH_TIME_LIMIT_NS;
};

// What the search consults besides its state: the monotonic clock, and two observation
// points that cost nothing here. Tests substitute a scripted clock and a recorder.
struct MonotonicSearchHooks {
  static uint64_t now_ns() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000U + static_cast<uint64_t>(now.tv_nsec);
  }
  // Before every flip_var, with its arguments.
  static void on_flip(uint64_t /*var*/, uint64_t /*stamp*/) noexcept {}
  // After every step that got past the clock check.
  template <class State>
  static void after_step(const State& /*state*/) noexcept {}
};

// Highest score wins; among equal scores the smaller stamp in last_flip (strictly), then the
// earlier literal. The start values (variable 0, the smallest score) can only matter for a
// literal scoring INT32_MIN. Nothing for a clause without literals. The reads need no check:
// set-up checked every literal's variable against the arrays' length. `clause` yields the
// literals' variables.
template <class State, class Clause>
[[gnu::always_inline]] inline std::optional<uint64_t> choose_greedy(const State& state, const Clause& clause) {
  const int32_t* const scores = state.scores().data();
  const uint64_t* const last_flip = state.last_flip().data();
  uint64_t best = 0;
  int32_t best_score = INT32_MIN;
  std::optional<uint64_t> chosen;
  for (const uint64_t w : clause) {
    const int32_t score = scores[w];
    if (score > best_score) {
      best = w;
      best_score = score;
      chosen = w;
    } else if (score == best_score && last_flip[w] < last_flip[best]) {
      best = w;
      chosen = w;
    }
  }
  return chosen;
}

// Asks for the clauses where the next step's pick is likely to land, a step ahead: its draw
// is the generator's word after this step's noise draw and, on a random walk, the draw of
// the literal (read, not drawn: the buffered words are known in advance). The list will have
// changed by then, by this step's flip, which removes some clauses and appends others, so the
// pick lands near the entry at the same fraction of the list now lengthened by a few appends;
// the blocks of the entries from a little before it on are asked for. Only a hint: a draw that
// is rejected, or words past the buffer, merely ask for other clauses.
template <class State>
[[gnu::always_inline]] inline void prefetch_next_pick(const State& state, const kelp::ChaChaGenerator& rng,
                                                      uint64_t literals, uint64_t size) {
  constexpr uint64_t kLastPair = kelp::ChaChaGenerator::kBufferWords - 2;
  const uint32_t* const words = rng.results();
  const auto peek = [words](uint64_t index) {
    index = index < kLastPair ? index : kLastPair;
    return (uint64_t{words[index + 1]} << 32) | words[index];
  };
  uint64_t index = rng.index();
  const bool noise = peek(index) < kelp_random::bernoulli_threshold(0.57);
  index += 2;
  const uint64_t zone = literals != 0 ? (literals << std::countl_zero(literals)) - 1 : 0;
  const bool rejected = static_cast<uint64_t>(static_cast<unsigned __int128>(peek(index)) * literals) > zone;
  index += noise ? (rejected ? 4 : 2) : 0;
  // About half the clauses of the flipped variable are appended: a few.
  constexpr uint64_t kAppends = 6;
  const uint64_t expected =
      static_cast<uint64_t>((static_cast<unsigned __int128>(peek(index)) * (size + kAppends)) >> 64);
  constexpr uint64_t kBefore = 3;
  state.prefetch_listed_from(expected > kBefore ? expected - kBefore : 0);
}

// Runs the search on `state` and returns when it ends: after reporting the assignment once
// no clause is flagged unsatisfied at the start of a step, at the time limit, or after the
// last round. The clock starts here, so building the state is not counted.
template <class State, class Hooks>
void search(State& state, const SolutionCallback& callback, const SearchLimits& limits, Hooks& hooks) {
  constexpr double kNoise = 0.57;
  const uint64_t start = hooks.now_ns();
  kelp::ChaChaGenerator& rng = state.rng();
  for (uint64_t round = 0; round < limits.rounds; ++round) {
    for (uint64_t taken = 0; taken < limits.steps_per_round; ++taken) {
      const uint64_t step = taken + 1;
      const auto& unsat = state.unsat_clauses();
      if (unsat.empty()) {
        const kelp::Vec<uint8_t>& assignment = state.assignment();
        report(callback, kelp::Solution{kelp::Vec<uint8_t>::from_range(assignment.data(), assignment.size())});
        return;
      }
      if (hooks.now_ns() - start > limits.time_limit_ns) return;
      const auto clause = state.listed_clause(kelp::draw_below(rng, unsat.size()));
      // The flip starts from the occurrences of one of these variables: ask for them now, so
      // that they arrive while the draws and the choice go on.
      if constexpr (requires { state.prefetch_occurrences(uint64_t{}); }) {
        for (const uint64_t w : clause) state.prefetch_occurrences(w);
      }
      if constexpr (requires { state.prefetch_listed_from(uint64_t{}); }) {
        if (state.looks_ahead()) prefetch_next_pick(state, rng, clause.size(), unsat.size());
      }
      std::optional<uint64_t> var;
      if (kelp::draw_bernoulli(rng, kNoise)) {
        // Below the clause's length by the draw, so unchecked.
        var = clause.variable(kelp::draw_below(rng, clause.size()));
      } else {
        var = choose_greedy(state, clause);
      }
      if (var) {
        hooks.on_flip(*var, step);
        state.flip_var(*var, step);
      }
      hooks.after_step(state);
    }
    // Perturbation, after every round including the last; the clock is not consulted.
    for (uint64_t v = 0; v < state.variable_count(); ++v) {
      if (kelp::draw_bernoulli(rng, 0.5)) {
        hooks.on_flip(v, 0);
        state.flip_var(v, 0);
      }
    }
  }
}

// Set-up and search, without the first report, in the narrower state that holds the
// challenge. The state is released on every way out.
template <class Hooks = MonotonicSearchHooks>
void solve_with_limits(const kelp::Challenge& challenge, const SolutionCallback& callback, const SearchLimits& limits,
                       Hooks&& hooks = Hooks{}) {
  if (WalkSAT::fits(challenge)) {
    WalkSAT state = WalkSAT::create(challenge);
    search(state, callback, limits, hooks);
  } else {
    WideWalkSAT state = WideWalkSAT::create(challenge);
    search(state, callback, limits, hooks);
  }
}

}  // namespace kelp_algorithms::satisfiability::brindle
