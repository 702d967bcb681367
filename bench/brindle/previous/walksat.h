// Benchmark-only copy of the solver state as it stood before the flat ticket bitmap and the
// occurrence entries that carry their clause's other variables: the search benchmark runs it
// beside the current state, so that before and after are measured in one run.
// `WalkSAT`: the whole working state of one `brindle` solve, and `flip_var`, the only
// change made to it after construction.
//
// The bookkeeping is coarse on purpose: a clause's flag is evaluated once, at construction,
// and afterwards every flip of a variable that the clause names toggles it, whatever its
// other literals hold. The list of unsatisfied clauses follows the flags, and the scores
// start at 0 and change only for the other variables of the clauses a flip touches.
#pragma once

#include <cstdint>

#include "bench/brindle/previous/occurrence_index.h"
#include "bench/brindle/previous/unsat_clause_list.h"
#include "challenges/satisfiability/challenge.h"
#include "kelp-algorithms/src/satisfiability/brindle/literal.h"
#include "kelp-algorithms/src/satisfiability/brindle/walksat.h"
#include "random/chacha.h"
#include "support/vec.h"

namespace brindle_previous {
using kelp_algorithms::satisfiability::brindle::literal_holds;
using kelp_algorithms::satisfiability::brindle::variable_of;

// The literals of one clause, seen as the search sees a clause: their variables.
class ClauseView {
 public:
  class Iterator {
   public:
    explicit Iterator(const int32_t* literal) noexcept : literal_(literal) {}
    uint64_t operator*() const noexcept { return variable_of(*literal_); }
    Iterator& operator++() noexcept {
      ++literal_;
      return *this;
    }
    bool operator==(const Iterator& other) const noexcept { return literal_ == other.literal_; }

   private:
    const int32_t* literal_;
  };
  ClauseView(const int32_t* first, uint64_t length) noexcept : first_(first), length_(length) {}
  [[nodiscard]] uint64_t size() const noexcept { return length_; }
  [[nodiscard]] Iterator begin() const noexcept { return Iterator(first_); }
  [[nodiscard]] Iterator end() const noexcept { return Iterator(first_ + length_); }
  [[nodiscard]] uint64_t variable(uint64_t j) const noexcept { return variable_of(first_[j]); }

 private:
  const int32_t* first_;
  uint64_t length_;
};

class WalkSAT {
 public:
  // Copies the clauses, seeds the generator from seed bytes 0-7 (little-endian), draws the
  // initial assignment, and flags every clause by evaluating all its literals, which checks
  // each literal's variable against the variable count (an internal failure otherwise).
  static WalkSAT create(const kelp_challenges::satisfiability::Challenge& challenge);

  // Negates variable `var` (checked before anything changes), stamps it with `step`, and for
  // every clause that names it (once per clause, in clause order) toggles the flag, moves
  // the clause into or out of the list, and adds +1 (now unsatisfied) or -1 to the score of
  // each of the clause's other literals, once per occurrence. `var`'s own score never moves.
  [[gnu::always_inline]] void flip_var(uint64_t var, uint64_t step) {
    assignment_[var] ^= 1;
    last_flip_[var] = step;
    int32_t* const scores = scores_.data();
    const int32_t* const literals = literals_.data();
    const OccurrenceIndex::Range touched = occurrences_.clauses_of(var);
    // The clauses lie scattered over large arrays: ask for all their lines before using any.
    for (const uint64_t c : touched) {
      __builtin_prefetch(sat_flags_.data() + c);
      __builtin_prefetch(literals + first_literal(c));
      unsat_clauses_.prefetch(c);
    }
    for (const uint64_t c : touched) {
      // One check per clause: it bounds the clause's literal range too, and construction
      // checked every literal's variable, so the score updates below stay in range.
      uint32_t& flag = sat_flags_[c];
      const uint32_t old = flag;
      flag = old ^ 1U;
      unsat_clauses_.toggle(c, old != 0);
      const uint32_t delta = old != 0 ? 1U : UINT32_MAX;  // +1 or -1, wrapping as 32-bit signed
      for (uint64_t i = first_literal(c), end = first_literal(c + 1); i < end; ++i) {
        const uint64_t w = variable_of(literals[i]);
        // Without a branch: where `var` sits among the literals is unpredictable.
        const uint32_t change = w != var ? delta : 0U;
        scores[w] = static_cast<int32_t>(static_cast<uint32_t>(scores[w]) + change);
      }
    }
  }

  [[nodiscard]] uint64_t clause_count() const noexcept { return sat_flags_.size(); }
  [[nodiscard]] ClauseView clause(uint64_t c) const {
    if (c >= clause_count())
      kelp_support::detail::index_out_of_range(c, clause_count(), kelp_support::SourceLocation::current());
    const uint64_t first = first_literal(c);
    return ClauseView(literals_.data() + first, first_literal(c + 1) - first);
  }
  // The search's pick, checked as the earlier search checked it.
  [[nodiscard]] ClauseView listed_clause(uint64_t position) const { return clause(unsat_clauses_.at(position)); }
  [[nodiscard]] const kelp_support::Vec<uint8_t>& assignment() const noexcept { return assignment_; }
  [[nodiscard]] const UnsatClauseList& unsat_clauses() const noexcept { return unsat_clauses_; }
  [[nodiscard]] const kelp_support::Vec<int32_t>& scores() const noexcept { return scores_; }
  [[nodiscard]] const kelp_support::Vec<uint32_t>& sat_flags() const noexcept { return sat_flags_; }
  [[nodiscard]] const kelp_support::Vec<uint64_t>& last_flip() const noexcept { return last_flip_; }
  [[nodiscard]] uint64_t variable_count() const noexcept { return variable_count_; }
  [[nodiscard]] kelp_random::ChaChaGenerator& rng() noexcept { return rng_; }
  [[nodiscard]] const kelp_random::ChaChaGenerator& rng() const noexcept { return rng_; }

 private:
  explicit WalkSAT(kelp_random::ChaChaGenerator rng) noexcept : rng_(rng) {}

  // Where clause c's literals begin, for c up to the clause count (unchecked: callers have
  // bounded c). When every clause has the same length, as in generated instances, that is
  // plain arithmetic and saves the search a dependent load from a large array.
  [[gnu::always_inline]] uint64_t first_literal(uint64_t c) const noexcept {
    return uniform_length_ ? c * clause_length_ : clause_starts_.data()[c];
  }

  // The private copy of the clauses, flat: clause c is literals_[first_literal(c) ..
  // first_literal(c + 1)).
  kelp_support::Vec<int32_t> literals_;
  kelp_support::Vec<uint64_t> clause_starts_;  // released after set-up when uniform_length_
  bool uniform_length_ = false;
  uint64_t clause_length_ = 0;  // when uniform_length_
  kelp_support::Vec<uint8_t> assignment_;
  UnsatClauseList unsat_clauses_;
  kelp_support::Vec<int32_t> scores_;
  kelp_support::Vec<uint32_t> sat_flags_;
  kelp_support::Vec<uint64_t> last_flip_;
  uint64_t variable_count_ = 0;
  kelp_random::ChaChaGenerator rng_;
  OccurrenceIndex occurrences_;
};

}  // namespace brindle_previous
