// `WalkSAT`: the whole working state of one `brindle` solve, and `flip_var`, the only
// change made to it after construction.
//
// The bookkeeping is coarse on purpose: a clause's flag is evaluated once, at construction,
// and afterwards every flip of a variable that the clause names toggles it, whatever its
// other literals hold. The list of unsatisfied clauses follows the flags, and the scores
// start at 0 and change only for the other variables of the clauses a flip touches.
#pragma once

#include <cstdint>
#include <iterator>

#include "challenges/satisfiability/challenge.h"
#include "kelp-algorithms/src/satisfiability/brindle/literal.h"
#include "kelp-algorithms/src/satisfiability/brindle/occurrence_index.h"
#include "kelp-algorithms/src/satisfiability/brindle/unsat_clause_list.h"
#include "random/chacha.h"
#include "support/vec.h"

namespace kelp_algorithms::satisfiability::brindle {

// The literals of one clause, with checked indexing.
class ClauseView {
 public:
  ClauseView(const int32_t* first, uint64_t length) noexcept : first_(first), length_(length) {}
  [[nodiscard]] uint64_t size() const noexcept { return length_; }
  [[nodiscard]] const int32_t* begin() const noexcept { return first_; }
  [[nodiscard]] const int32_t* end() const noexcept { return first_ + length_; }
  int32_t operator[](uint64_t j) const {
    if (j >= length_) kelp_support::detail::index_out_of_range(j, length_, kelp_support::SourceLocation::current());
    return first_[j];
  }

 private:
  const int32_t* first_;
  uint64_t length_;
};

// The clause flags by clause index, read from the list that keeps them by location:
// 1 = counted satisfied, 0 = listed.
class SatFlags {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = uint32_t;
    Iterator() = default;
    Iterator(const SatFlags* flags, uint64_t c) noexcept : flags_(flags), c_(c) {}
    uint32_t operator*() const { return (*flags_)[c_]; }
    Iterator& operator++() noexcept {
      ++c_;
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator before = *this;
      ++c_;
      return before;
    }
    bool operator==(const Iterator& other) const noexcept { return c_ == other.c_; }

   private:
    const SatFlags* flags_ = nullptr;
    uint64_t c_ = 0;
  };

  SatFlags(const UnsatClauseList& list, const kelp_support::Vec<uint64_t>& location_of) noexcept
      : list_(&list), location_of_(&location_of) {}
  [[nodiscard]] uint64_t size() const noexcept { return location_of_->size(); }
  uint32_t operator[](uint64_t c) const { return list_->listed((*location_of_)[c]) ? 0U : 1U; }  // checked
  [[nodiscard]] Iterator begin() const noexcept { return {this, 0}; }
  [[nodiscard]] Iterator end() const noexcept { return {this, size()}; }

 private:
  const UnsatClauseList* list_;
  const kelp_support::Vec<uint64_t>* location_of_;
};

// The list of clauses flagged unsatisfied by clause index, read from the list that keeps
// their locations.
class UnsatClauses {
 public:
  UnsatClauses(const UnsatClauseList& list, const kelp_support::Vec<uint64_t>& clause_at) noexcept
      : list_(&list), clause_at_(&clause_at) {}
  [[nodiscard]] uint64_t size() const noexcept { return list_->size(); }
  [[nodiscard]] bool empty() const noexcept { return list_->empty(); }
  // The clause at `position` (checked) in list order.
  [[nodiscard]] uint64_t at(uint64_t position) const { return (*clause_at_)[list_->at(position)]; }
  // Calls `visit(c)` for every clause in list order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    list_->for_each([&](uint64_t location) { visit((*clause_at_)[location]); });
  }

 private:
  const UnsatClauseList* list_;
  const kelp_support::Vec<uint64_t>* clause_at_;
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
    // The one index here that a caller can get wrong. Set-up sized every per-variable array
    // (the occurrence starts one longer) by the variable count and checked every literal of
    // every clause against it, so nothing below needs a check of its own.
    if (var >= variable_count_)
      kelp_support::detail::index_out_of_range(var, variable_count_, kelp_support::SourceLocation::current());
    assignment_.data()[var] ^= 1;
    last_flip_.data()[var] = step;
    int32_t* const scores = scores_.data();
    const OccurrenceIndex::Range touched = occurrences_.clauses_of(var);
    // The clauses and their variables lie scattered over large arrays: ask for all their
    // lines before using any. The address is formed as an integer: an entry that carries no
    // variables names kReadClause, far beyond the scores, and a prefetch of it is dropped.
    const auto score_line = [scores](uint32_t w) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(scores) + sizeof(int32_t) * w);
    };
    if (variable_count_ > kScoresInCache) {
      for (const Occurrence& entry : touched) {
        unsat_clauses_.prefetch(entry.location);
        __builtin_prefetch(score_line(entry.others[0]));
        __builtin_prefetch(score_line(entry.others[1]));
      }
    } else {
      for (const Occurrence& entry : touched) unsat_clauses_.prefetch(entry.location);
    }
    const Occurrence* const entries = touched.begin();
    unsat_clauses_.toggle_each(
        touched.size(), [entries](uint64_t i) { return entries[i].location; },
        [this, entries, scores, var](uint64_t i, bool was_listed) {
          const Occurrence& entry = entries[i];
          const uint32_t delta = was_listed ? UINT32_MAX : 1U;  // -1 or +1, wrapping as 32-bit signed
          if (entry.others[0] != Occurrence::kReadClause) [[likely]] {
            add(scores[entry.others[0]], delta);
            add(scores[entry.others[1]], delta);
          } else {
            add_to_others(entry.location, var, delta);
          }
        });
  }

  // Asks for the line where flip_var(var) finds var's occurrences (unchecked: a variable of
  // some clause).
  void prefetch_occurrences(uint64_t var) const noexcept { occurrences_.prefetch(var); }

  [[nodiscard]] uint64_t clause_count() const noexcept { return location_of_.size(); }
  [[nodiscard]] ClauseView clause(uint64_t c) const { return clause_unchecked(location_of_[c]); }  // checked
  // The clause at `position` (checked) in the list. The list holds only locations of
  // clauses, so the location needs no check of its own.
  [[nodiscard, gnu::always_inline]] ClauseView listed_clause(uint64_t position) const {
    return clause_unchecked(unsat_clauses_.at(position));
  }
  [[nodiscard]] const kelp_support::Vec<uint8_t>& assignment() const noexcept { return assignment_; }
  [[nodiscard]] UnsatClauses unsat_clauses() const noexcept { return {unsat_clauses_, clause_at_}; }
  [[nodiscard]] const kelp_support::Vec<int32_t>& scores() const noexcept { return scores_; }
  [[nodiscard]] SatFlags sat_flags() const noexcept { return {unsat_clauses_, location_of_}; }
  [[nodiscard]] const kelp_support::Vec<uint64_t>& last_flip() const noexcept { return last_flip_; }
  [[nodiscard]] uint64_t variable_count() const noexcept { return variable_count_; }
  [[nodiscard]] kelp_random::ChaChaGenerator& rng() noexcept { return rng_; }
  [[nodiscard]] const kelp_random::ChaChaGenerator& rng() const noexcept { return rng_; }

 private:
  explicit WalkSAT(kelp_random::ChaChaGenerator rng) noexcept : rng_(rng) {}

  // Up to this many variables the scores stay in the second-level cache, and asking for
  // their lines ahead costs more than it saves.
  static constexpr uint64_t kScoresInCache = 65536;

  [[gnu::always_inline]] static void add(int32_t& score, uint32_t delta) noexcept {
    score = static_cast<int32_t>(static_cast<uint32_t>(score) + delta);
  }

  // The score update of a clause whose occurrence entries do not carry its other variables,
  // kept at `location`: `delta` to every literal's variable other than `var`, once per
  // occurrence. Out of line, so that the common path keeps its registers.
  [[gnu::noinline]] void add_to_others(uint64_t location, uint64_t var, uint32_t delta) noexcept {
    int32_t* const scores = scores_.data();
    const int32_t* const literals = literals_.data();
    for (uint64_t k = first_literal(location), end = first_literal(location + 1); k < end; ++k) {
      const uint64_t w = variable_of(literals[k]);
      // Without a branch: where `var` sits among the literals is unpredictable.
      add(scores[w], w != var ? delta : 0U);
    }
  }

  // Where the literals of the clause at location p begin, for p up to the clause count
  // (unchecked: callers have bounded p). When every clause has the same length, as in
  // generated instances, that is plain arithmetic and saves the search a dependent load
  // from a large array.
  [[gnu::always_inline]] uint64_t first_literal(uint64_t p) const noexcept {
    return uniform_length_ ? p * clause_length_ : clause_starts_.data()[p];
  }
  [[gnu::always_inline]] ClauseView clause_unchecked(uint64_t p) const noexcept {
    const uint64_t first = first_literal(p);
    return ClauseView(literals_.data() + first, first_literal(p + 1) - first);
  }

  // The private copy of the clauses, flat and by location: the clause at location p is
  // literals_[first_literal(p) .. first_literal(p + 1)). Everything else kept per clause
  // (the list's words, the occurrence entries) is by location too; only the order of
  // clause indices counts, and that comes from the occurrence entries' order.
  kelp_support::Vec<uint64_t> location_of_;  // clause -> location
  kelp_support::Vec<uint64_t> clause_at_;    // location -> clause
  kelp_support::Vec<int32_t> literals_;
  kelp_support::Vec<uint64_t> clause_starts_;  // empty when uniform_length_
  bool uniform_length_ = false;
  uint64_t clause_length_ = 0;  // when uniform_length_
  kelp_support::Vec<uint8_t> assignment_;
  UnsatClauseList unsat_clauses_;  // also the clause flags
  kelp_support::Vec<int32_t> scores_;
  kelp_support::Vec<uint64_t> last_flip_;
  uint64_t variable_count_ = 0;
  kelp_random::ChaChaGenerator rng_;
  OccurrenceIndex occurrences_;
};

}  // namespace kelp_algorithms::satisfiability::brindle
