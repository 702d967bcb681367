// The search state and its step: take a false clause, pick one of its variables with
// probability proportional to its break weight, flip it. The clause is not drawn: it is the
// entry of the false list at the try's flip count modulo the list's length, as in the published
// probSAT. Taken in turn, a clause that stays false comes back within a pass over the list
// instead of waiting on chance; on random 3-SAT that solves in fewer flips than a uniform draw.
//
// Per clause the state keeps how many of its literals are true and the XOR of their variables,
// which is the one true variable whenever only one literal is true; per variable its break
// count. A flip walks the occurrence lists of the variable's two literals and nothing else:
// the literal turning true first, then the one turning false. The false clauses are a list
// with each clause's position (removal swaps the last entry in), so its order depends only on
// the order of the flips, and the first removals and then the appends of one flip follow
// increasing clause number.
//
// Two layouts, one algorithm: clauses of at most 3 literals in fixed strides with the counts
// packed into one word (the instances that outgrow the caches are these), and any length.
#pragma once

#include <time.h>

#include <cstdint>
#include <type_traits>

#include "break_weights.h"
#include "formula.h"
#include "kelp/plugin.h"

namespace probsat {

// The counts of a clause of any length.
struct WideClause {
  uint32_t true_count;
  uint32_t critical;  // XOR of the variables of the true literals
  uint32_t position;  // where it stands in the false list, while it is false

  [[nodiscard]] uint32_t count() const noexcept { return true_count; }
  [[nodiscard]] uint32_t critical_variable() const noexcept { return critical; }
  void gain(uint32_t variable) noexcept {
    ++true_count;
    critical ^= variable;
  }
  void lose(uint32_t variable) noexcept {
    --true_count;
    critical ^= variable;
  }
};

// The counts of a clause of at most 3 literals over variables below 2^30: the true count in
// bits 0-1, the XOR above it, so a flip changes one word.
struct PackedClause {
  uint32_t packed;
  uint32_t position;

  [[nodiscard]] uint32_t count() const noexcept { return packed & 3U; }
  [[nodiscard]] uint32_t critical_variable() const noexcept { return packed >> 2; }
  void gain(uint32_t variable) noexcept { packed = (packed ^ (variable << 2)) + 1; }
  void lose(uint32_t variable) noexcept { packed = (packed ^ (variable << 2)) - 1; }
};

template <bool kStrideThree>
class Search {
 public:
  using ClauseState = std::conditional_t<kStrideThree, PackedClause, WideClause>;

  // Draws the first assignment from `rng`. The formula must have the layout kStrideThree names.
  Search(const Formula& formula, const BreakWeights& weights, kelp::ChaChaGenerator rng);

  // A fresh assignment from the stream, 64 variables per 64-bit draw (variable i is bit i % 64
  // of draw i / 64), every count rebuilt, the false clauses listed in increasing order and the
  // try's flip count back at 0.
  void restart();

  [[nodiscard]] bool solved() const noexcept { return false_count_ == 0; }

  // One step of the search; returns the variable it flipped. Requires a false clause.
  [[gnu::always_inline]] uint32_t step() noexcept {
    const uint32_t variable = pick();
    flip(variable);
    ++try_flips_;
    return variable;
  }

  // Negates `variable` (< searched_variables) and updates the counts of its clauses.
  [[gnu::always_inline]] void flip(uint32_t variable) noexcept;

  [[nodiscard]] const kelp::Vec<uint8_t>& assignment() const noexcept { return assignment_; }
  [[nodiscard]] const uint32_t* false_clauses() const noexcept { return false_clauses_.data(); }
  [[nodiscard]] uint32_t false_count() const noexcept { return false_count_; }
  [[nodiscard]] const kelp::Vec<uint32_t>& break_counts() const noexcept { return break_count_; }

 private:
  // The clause at try_flips_ % false_count_ of the list; one 32-bit draw per step picks its
  // variable (multiply-shift over the clause's weight sum).
  [[gnu::always_inline]] uint32_t pick() noexcept;

  const Formula& formula_;
  const uint64_t* weight_;  // BreakWeights::weight, indexed by break count
  kelp::ChaChaGenerator rng_;
  kelp::Vec<uint8_t> assignment_;
  kelp::Vec<ClauseState> clauses_;
  kelp::Vec<uint32_t> break_count_;
  // Room for every clause from the start, so that no step allocates; false_count_ are in use.
  kelp::Vec<uint32_t> false_clauses_;
  uint32_t false_count_ = 0;
  uint64_t try_flips_ = 0;  // flips since the last fresh assignment
};

extern template class Search<true>;
extern template class Search<false>;

// The hot loop reads the arrays through raw pointers: every index in it is a clause number or a
// variable that the formula's own construction bounds, so the checks would only cost time.
template <bool kStrideThree>
inline void Search<kStrideThree>::flip(uint32_t variable) noexcept {
  uint8_t* const assignment = assignment_.data();
  ClauseState* const clauses = clauses_.data();
  uint32_t* const breaks = break_count_.data();
  uint32_t* const false_clauses = false_clauses_.data();
  const uint32_t* const occurrence_start = formula_.occurrence_start.data();
  const uint32_t* const occurrences = formula_.occurrences.data();

  const uint8_t value = assignment[variable] ^ 1U;
  assignment[variable] = value;
  const uint32_t now_true = true_literal(variable, value);
  const uint32_t now_false = now_true ^ 1U;
  uint32_t own_break = breaks[variable];

  // The two lists lie side by side (codes 2v and 2v + 1). Asking for every clause's state
  // first lets the cache misses of a large instance overlap instead of queueing behind the
  // branches of the updates.
  for (const uint32_t *at = occurrences + occurrence_start[2 * variable],
                      *end = occurrences + occurrence_start[2 * variable + 2];
       at != end; ++at) {
    __builtin_prefetch(clauses + *at, 1);
  }
  for (const uint32_t *at = occurrences + occurrence_start[now_true],
                      *end = occurrences + occurrence_start[now_true + 1];
       at != end; ++at) {
    const uint32_t c = *at;
    ClauseState& state = clauses[c];
    if (state.count() == 0) {
      const uint32_t last = false_clauses[--false_count_];
      const uint32_t slot = state.position;
      false_clauses[slot] = last;
      clauses[last].position = slot;
      ++own_break;
    } else if (state.count() == 1) {
      --breaks[state.critical_variable()];
    }
    state.gain(variable);
  }
  for (const uint32_t *at = occurrences + occurrence_start[now_false],
                      *end = occurrences + occurrence_start[now_false + 1];
       at != end; ++at) {
    const uint32_t c = *at;
    ClauseState& state = clauses[c];
    state.lose(variable);
    if (state.count() == 0) {
      state.position = false_count_;
      false_clauses[false_count_++] = c;
      --own_break;
    } else if (state.count() == 1) {
      ++breaks[state.critical_variable()];
    }
  }
  breaks[variable] = own_break;
}

template <bool kStrideThree>
inline uint32_t Search<kStrideThree>::pick() noexcept {
  const uint64_t word = rng_.draw_u32();
  const uint32_t* const false_clauses = false_clauses_.data();
  const uint64_t count = false_count_;
  const uint64_t slot = try_flips_ % count;
  const uint32_t c = false_clauses[slot];
  const uint32_t* const breaks = break_count_.data();
  const uint64_t* const weight = weight_;
  const uint32_t* const literal = formula_.literals.data();
  if constexpr (kStrideThree) {
    const uint32_t* const occurrence_start = formula_.occurrence_start.data();
    const uint32_t* const occurrences = formula_.occurrences.data();
    // Two steps on: the clause there if the flips leave the list about as long as it is now
    // (each moves its length by a few at most).
    for (uint64_t guess = count <= 2 ? 1 : count - 2; guess <= count + 2; ++guess) {
      const uint64_t ahead = (try_flips_ + 2) % guess;
      if (ahead < count) __builtin_prefetch(literal + 3 * static_cast<uint64_t>(false_clauses[ahead]));
    }
    // One step on, whose clause was asked for a step ago: its variables' counts, for the
    // lengths this flip most likely leaves (it makes the chosen clause true, and breaks none,
    // one or two others), and their lists for the likeliest, the length as it is.
    const uint64_t next_slot = slot + 1 == count ? 0 : slot + 1;
    const uint32_t* const next = literal + 3 * static_cast<uint64_t>(false_clauses[next_slot]);
    for (int i = 0; i < 3; ++i) {
      const uint32_t v = variable_of(next[i]);  // the padding included: its entries exist
      __builtin_prefetch(breaks + v);
      __builtin_prefetch(occurrences + occurrence_start[2 * v]);
    }
    for (uint64_t guess = count - 1; guess <= count + 1; guess += 2) {
      if (guess == 0) continue;
      const uint64_t other_slot = (try_flips_ + 1) % guess;
      if (other_slot >= count) continue;
      const uint32_t* const other = literal + 3 * static_cast<uint64_t>(false_clauses[other_slot]);
      for (int i = 0; i < 3; ++i) __builtin_prefetch(breaks + variable_of(other[i]));
    }

    const uint32_t* const own = literal + 3 * static_cast<uint64_t>(c);
    const uint32_t v0 = variable_of(own[0]);
    const uint32_t v1 = variable_of(own[1]);
    const uint32_t v2 = variable_of(own[2]);
    // Whichever variable is chosen, its occurrence lists are read next: ask for all three
    // while the break counts arrive.
    for (const uint32_t v : {v0, v1, v2}) {
      const uint32_t* const list = occurrences + occurrence_start[2 * v];
      __builtin_prefetch(list);
      __builtin_prefetch(list + 16);
    }
    const uint64_t w0 = weight[breaks[v0]];
    const uint64_t w1 = weight[breaks[v1]];
    const uint64_t w2 = weight[breaks[v2]];
    const auto target = static_cast<uint64_t>(static_cast<unsigned __int128>(word) * (w0 + w1 + w2) >> 32);
    return target < w0 ? v0 : target < w0 + w1 ? v1 : v2;
  } else {
    const uint32_t* const start = formula_.clause_start.data();
    const uint32_t* const first = literal + start[c];
    const uint32_t* const last = literal + start[c + 1];
    uint64_t sum = 0;
    for (const uint32_t* at = first; at != last; ++at) sum += weight[breaks[variable_of(*at)]];
    auto target = static_cast<uint64_t>(static_cast<unsigned __int128>(word) * sum >> 32);
    for (const uint32_t* at = first; at + 1 != last; ++at) {
      const uint64_t w = weight[breaks[variable_of(*at)]];
      if (target < w) return variable_of(*at);
      target -= w;
    }
    return variable_of(*(last - 1));
  }
}

enum class End : uint8_t { solved, flip_limit, time_limit };

struct Limits {
  uint64_t max_flips;
  uint64_t restart_interval;  // 0: never
  uint64_t time_limit_ns;
};

inline uint64_t monotonic_ns() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000U + static_cast<uint64_t>(now.tv_nsec);
}

// Watches the search; the default sees nothing and costs nothing.
struct NoObserver {
  template <class S>
  void after_flip(const S& /*search*/, uint32_t /*variable*/) noexcept {}
  template <class S>
  void after_restart(const S& /*search*/) noexcept {}
};

// Steps until no clause is false, `max_flips` flips were made, or the clock (read every 1024
// flips, from the start of this call) is past the time limit. A restart is not a flip.
template <bool kStrideThree, class Observer = NoObserver>
End run(Search<kStrideThree>& search, const Limits& limits, Observer&& observer = Observer{}) {
  constexpr uint64_t kClockEvery = 1024;
  const uint64_t start = monotonic_ns();
  uint64_t flips = 0;
  uint64_t next_restart = limits.restart_interval == 0 ? UINT64_MAX : limits.restart_interval;
  for (;;) {
    if (search.solved()) return End::solved;
    if (flips == limits.max_flips) return End::flip_limit;
    if (flips % kClockEvery == 0 && flips != 0 && monotonic_ns() - start > limits.time_limit_ns) return End::time_limit;
    if (flips == next_restart) {
      next_restart = limits.restart_interval > UINT64_MAX - flips ? UINT64_MAX : flips + limits.restart_interval;
      search.restart();
      observer.after_restart(search);
      if (search.solved()) return End::solved;
    }
    const uint32_t variable = search.step();
    ++flips;
    observer.after_flip(search, variable);
  }
}

// Builds the search in the layout the formula has and hands it to `work`.
template <class Work>
decltype(auto) with_search(const Formula& formula, const BreakWeights& weights, kelp::ChaChaGenerator rng,
                           Work&& work) {
  if (formula.stride_three) {
    Search<true> search(formula, weights, rng);
    return work(search);
  }
  Search<false> search(formula, weights, rng);
  return work(search);
}

}  // namespace probsat
