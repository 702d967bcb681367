/*
 * Derives the whole search state from a fresh random assignment: each clause's true count and XOR,
 * the break counts and the false list. The constructor only sizes the arrays and leaves the
 * filling to restart(), which run() calls again at its restart interval. Afterwards flip()
 * maintains the same counts step by step, so both must keep them by the same rules.
 */
#include "search.h"

namespace probsat {

template <bool kStrideThree>
Search<kStrideThree>::Search(const Formula& formula, const BreakWeights& weights, kelp::ChaChaGenerator rng)
    : formula_(formula),
      weight_(weights.weight.data()),
      rng_(rng),
      assignment_(kelp::Vec<uint8_t>::zeroed(formula.variable_count)),
      clauses_(kelp::Vec<ClauseState>::zeroed(formula.clause_count)),
      break_count_(kelp::Vec<uint32_t>::zeroed(static_cast<uint64_t>(formula.searched_variables) + 1)),
      false_clauses_(kelp::Vec<uint32_t>::zeroed(formula.clause_count)) {
  restart();
}

template <bool kStrideThree>
void Search<kStrideThree>::restart() {
  uint64_t bits = 0;
  for (uint64_t v = 0; v < assignment_.size(); ++v) {
    // Variable 70 takes bit 6 of the second draw.
    if (v % 64 == 0) bits = rng_.draw_u64();
    assignment_[v] = static_cast<uint8_t>((bits >> (v % 64)) & 1U);
  }
  for (uint32_t& count : break_count_) count = 0;
  // The padding's count points at its weight 0 and never changes: it occurs in no list.
  break_count_[formula_.searched_variables] = formula_.max_occurrences + 1;
  false_count_ = 0;
  try_flips_ = 0;
  for (uint32_t c = 0; c < formula_.clause_count; ++c) {
    ClauseState state{};
    for (uint32_t i = formula_.clause_start[c]; i < formula_.clause_start[c + 1]; ++i) {
      const uint32_t code = formula_.literals[i];
      if constexpr (kStrideThree) {
        // The padding's variable is searched_variables, which can equal the assignment's length,
        // so looking it up could read past the end.
        if (code == formula_.padding()) continue;
      }
      const uint32_t variable = variable_of(code);
      if (true_literal(variable, assignment_[variable]) == code) {
        state.gain(variable);
      }
    }
    if (state.count() == 0) {
      state.position = false_count_;
      false_clauses_[false_count_++] = c;
    } else if (state.count() == 1) {
      // With two or more true literals no single flip breaks the clause, and the XOR names no one
      // variable: 4 and 6 give 2.
      ++break_count_[state.critical_variable()];
    }
    clauses_[c] = state;
  }
}

template class Search<true>;
template class Search<false>;

}  // namespace probsat
