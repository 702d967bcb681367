// Recording what a search does, step by step, so that two searches can be compared.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kelp-algorithms/src/satisfiability/brindle/walksat.h"
#include "tests/brindle/reference_walksat.h"

namespace brindle_trace {

using kelp_algorithms::satisfiability::brindle::WalkSAT;

// Copies the entries in the order for_each visits them, so comparing with the reference also
// compares list order.
inline std::vector<uint64_t> unsat_list(const WalkSAT& state) {
  std::vector<uint64_t> list;
  state.unsat_clauses().for_each([&](uint64_t c) { list.push_back(c); });
  return list;
}
inline std::vector<uint64_t> unsat_list(const brindle_reference::ReferenceWalkSAT& state) { return state.unsat_clauses; }

inline std::vector<int32_t> scores(const WalkSAT& state) { return {state.scores().begin(), state.scores().end()}; }
inline std::vector<int32_t> scores(const brindle_reference::ReferenceWalkSAT& state) { return state.scores; }
inline std::vector<uint8_t> assignment(const WalkSAT& state) {
  return {state.assignment().begin(), state.assignment().end()};
}
inline std::vector<uint8_t> assignment(const brindle_reference::ReferenceWalkSAT& state) { return state.assignment; }

// These overloads give both state types the same accessors, which lets one after_step record
// either.
inline const kelp_random::ChaChaGenerator& generator(const WalkSAT& state) { return state.rng(); }
inline const kelp_random::ChaChaGenerator& generator(const brindle_reference::ReferenceWalkSAT& state) { return state.rng; }

// A snapshot taken after one step. Equality covers the generator position too, so an extra or
// missing draw shows even when the lists still agree.
struct Step {
  uint64_t flips_so_far;
  std::vector<uint64_t> unsat;
  std::vector<int32_t> scores;
  std::vector<uint8_t> assignment;
  uint64_t rng_index;
  uint64_t rng_counter;
  bool operator==(const Step&) const = default;
};

struct Trace {
  // Also holds the flips made between rounds, which have no Step of their own. If a round ends at
  // 3 flips and two follow, a next step with one flip records flips_so_far as 6.
  std::vector<std::pair<uint64_t, uint64_t>> flips;  // (variable, stamp)
  std::vector<Step> steps;
};

// A clock that advances `tick` nanoseconds per reading, from 0; with tick 0 time stands still.
struct RecordingHooks {
  Trace* trace = nullptr;
  uint64_t tick = 0;
  uint64_t reading = 0;
  uint64_t readings = 0;

  uint64_t now_ns() {
    ++readings;
    // Returns the time before advancing. With tick 5 the search starts at 0 and its steps read 5,
    // 10, 15, so a limit of 10 stops it at the third step.
    const uint64_t now = reading;
    reading += tick;
    return now;
  }
  void on_flip(uint64_t var, uint64_t stamp) {
    if (trace != nullptr) trace->flips.emplace_back(var, stamp);
  }
  template <class State>
  void after_step(const State& state) {
    // Without a trace the state is not copied, while the clock and its reading count keep working.
    if (trace == nullptr) return;
    const kelp_random::ChaChaGenerator& rng = generator(state);
    trace->steps.push_back({trace->flips.size(), unsat_list(state), scores(state), assignment(state), rng.index(), rng.counter()});
  }
};

}  // namespace brindle_trace
