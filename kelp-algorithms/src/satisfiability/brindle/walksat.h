// `WalkSAT`: the whole working state of one `brindle` solve, and `flip_var`, the only
// change made to it after construction.
//
// The bookkeeping is coarse on purpose: a clause's flag is evaluated once, at construction,
// and afterwards every flip of a variable that the clause names toggles it, whatever its
// other literals hold. The list of unsatisfied clauses follows the flags, and the scores
// start at 0 and change only for the other variables of the clauses a flip touches.
//
// The state comes in two widths of its per-clause words, locations and occurrence entries:
// `WalkSAT`, 32 bits, for every instance that fits (up to about 2^30 clauses), and
// `WideWalkSAT`, 64 bits, for the rest. Both make the same steps.
#pragma once

#include <cstdint>
#include <iterator>

#include "kelp-algorithms/src/satisfiability/brindle/clause_blocks.h"
#include "kelp-algorithms/src/satisfiability/brindle/literal.h"
#include "kelp-algorithms/src/satisfiability/brindle/occurrence_index.h"
#include "kelp-algorithms/src/satisfiability/brindle/unsat_clause_list.h"
#include "kelp/plugin.h"

namespace kelp_algorithms::satisfiability::brindle {

// The clause flags by clause index, read from the words that keep them by location:
// 1 = counted satisfied, 0 = listed.
template <class Index>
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

  SatFlags(const ClauseBlocks<Index>& blocks, const kelp::Vec<Index>& location_of) noexcept
      : blocks_(&blocks), location_of_(&location_of) {}
  [[nodiscard]] uint64_t size() const noexcept { return location_of_->size(); }
  uint32_t operator[](uint64_t c) const {  // checked
    return UnsatClauseList<Index>::listed(blocks_->word((*location_of_)[c])) ? 0U : 1U;
  }
  [[nodiscard]] Iterator begin() const noexcept { return {this, 0}; }
  [[nodiscard]] Iterator end() const noexcept { return {this, size()}; }

 private:
  const ClauseBlocks<Index>* blocks_;
  const kelp::Vec<Index>* location_of_;
};

// The list of clauses flagged unsatisfied by clause index, read from the list that keeps
// their locations.
template <class Index>
class UnsatClauses {
 public:
  UnsatClauses(const UnsatClauseList<Index>& list, const kelp::Vec<Index>& clause_at) noexcept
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
  const UnsatClauseList<Index>* list_;
  const kelp::Vec<Index>* clause_at_;
};

template <class Index>
class BasicWalkSAT {
 public:
  // Whether this width holds `challenge`: its clauses' tickets, their locations, and the
  // cells and occurrence entries, one per literal and per clause at most.
  static bool fits(const kelp::Challenge& challenge) noexcept;

  // Copies the clauses, seeds the generator from seed bytes 0-7 (little-endian), draws the
  // initial assignment, and flags every clause by evaluating all its literals, which checks
  // each literal's variable against the variable count (an internal failure otherwise). A
  // challenge that this width does not hold is a capacity overflow.
  static BasicWalkSAT create(const kelp::Challenge& challenge);

  // Negates variable `var` (checked before anything changes), stamps it with `step`, and for
  // every clause that names it (once per clause, in clause order) toggles the flag, moves
  // the clause into or out of the list, and adds +1 (now unsatisfied) or -1 to the score of
  // each of the clause's other literals, once per occurrence. `var`'s own score never moves.
  [[gnu::always_inline]] void flip_var(uint64_t var, uint64_t step) {
    // The one index here that a caller can get wrong. Set-up sized every per-variable array
    // (the occurrence starts one longer) by the variable count and checked every literal of
    // every clause against it, so nothing below needs a check of its own.
    if (var >= variable_count_)
      kelp_support::detail::index_out_of_range(var, variable_count_, kelp::SourceLocation::current());
    assignment_.data()[var] ^= 1;
    last_flip_.data()[var] = step;
    const BlockLayout<Index> layout = blocks_.layout();
    if (blocks_.three_variables()) {
      toggle_clauses_of(var, ThreeVariableLayout<Index>{layout.cells});
    } else {
      toggle_clauses_of(var, layout);
    }
  }

  // Asks for the first line of var's occurrences, where flip_var(var) starts (unchecked: a
  // variable of some clause).
  void prefetch_occurrences(uint64_t var) const noexcept { occurrences_.prefetch(var); }

  // Whether asking for a pick's clauses a step ahead pays (see kPicksInCache).
  [[nodiscard]] bool looks_ahead() const noexcept { return variable_count_ > kPicksInCache; }
  // Asks for the blocks of the few clauses listed from `position` on (clamped to the list),
  // where a later pick is likely to land.
  void prefetch_listed_from(uint64_t position) const {
    const uint64_t size = unsat_clauses_.size();
    if (size == 0) return;
    unsat_clauses_.for_each_from(position < size ? position : size - 1, kPickCandidates,
                                 [this](uint64_t location) { __builtin_prefetch(blocks_.block(location)); });
  }

  [[nodiscard]] uint64_t clause_count() const noexcept { return location_of_.size(); }
  // The variables of the clause at `position` (checked) in the list. The list holds only
  // locations of clauses, so the location needs no check of its own.
  [[nodiscard, gnu::always_inline]] ClauseView<Index> listed_clause(uint64_t position) const {
    return blocks_.clause(unsat_clauses_.at(position));
  }
  [[nodiscard]] const kelp::Vec<uint8_t>& assignment() const noexcept { return assignment_; }
  [[nodiscard]] UnsatClauses<Index> unsat_clauses() const noexcept { return {unsat_clauses_, clause_at_}; }
  [[nodiscard]] const kelp::Vec<int32_t>& scores() const noexcept { return scores_; }
  [[nodiscard]] SatFlags<Index> sat_flags() const noexcept { return {blocks_, location_of_}; }
  [[nodiscard]] const kelp::Vec<uint64_t>& last_flip() const noexcept { return last_flip_; }
  [[nodiscard]] uint64_t variable_count() const noexcept { return variable_count_; }
  [[nodiscard]] kelp::ChaChaGenerator& rng() noexcept { return rng_; }
  [[nodiscard]] const kelp::ChaChaGenerator& rng() const noexcept { return rng_; }

 private:
  explicit BasicWalkSAT(kelp::ChaChaGenerator rng) noexcept : rng_(rng) {}

  // flip_var's work on the clauses, for blocks laid out as `layout` says.
  template <class Layout>
  [[gnu::always_inline]] void toggle_clauses_of(uint64_t var, Layout layout) {
    int32_t* const scores = scores_.data();
    const typename OccurrenceIndex<Index>::Range touched = occurrences_.clauses_of(var);
    const Index* const entries = touched.begin();
    // The clauses lie scattered over a large array: ask for all their blocks before using any.
    for (const Index p : touched) __builtin_prefetch(&layout.word(p));
    unsat_clauses_.toggle_each(
        layout, touched.size(), [entries](uint64_t i) { return uint64_t{entries[i]}; },
        [this, entries, scores, var](uint64_t i, bool was_listed, const Index* block) {
          const uint32_t delta = was_listed ? UINT32_MAX : 1U;  // -1 or +1, wrapping as 32-bit signed
          static_cast<void>(scores);                            // only the three-variable path uses it
          if constexpr (Layout::kThreeVariables) {
            const Index first = block[1];
            if ((first & kRepeats<Index>) == 0) [[likely]] {
              // Three distinct variables, one of them `var`: the other two, without a branch
              // (where `var` sits is unpredictable).
              const uint64_t a = first;
              const uint64_t b = block[2];
              const uint64_t d = block[3];
              add(scores[a == var ? b : a], delta);
              add(scores[d == var ? b : d], delta);
              return;
            }
          }
          add_to_others(entries[i], var, delta);
        });
  }

  // Up to this many variables the list and the blocks mostly stay in the last-level cache,
  // where a pick's misses cost less than looking it up twice.
  static constexpr uint64_t kPicksInCache = 65536;
  // How many clauses from that position on: where a pick lands varies by a few entries.
  static constexpr uint64_t kPickCandidates = 6;

  [[gnu::always_inline]] static void add(int32_t& score, uint32_t delta) noexcept {
    score = static_cast<int32_t>(static_cast<uint32_t>(score) + delta);
  }

  // The score update of a clause of any shape, kept at `location`: `delta` to every literal's
  // variable other than `var`, once per occurrence. Out of line, so that the common
  // path keeps its registers.
  [[gnu::noinline]] void add_to_others(uint64_t location, uint64_t var, uint32_t delta) noexcept {
    int32_t* const scores = scores_.data();
    for (const uint64_t w : blocks_.clause(location)) {
      // Without a branch, as above.
      add(scores[w], w != var ? delta : 0U);
    }
  }

  // Everything kept per clause (the blocks with the list's words, the occurrence entries) is
  // by location: clauses grouped by the smallest variable that they name, in clause order
  // within a group, so that a flip finds the clauses its variable leads side by side. Only
  // the order of clause indices counts, and that comes from the occurrence entries' order;
  // the two maps serve the views by clause index.
  kelp::Vec<Index> location_of_;  // clause -> location
  kelp::Vec<Index> clause_at_;    // location -> clause
  ClauseBlocks<Index> blocks_;
  kelp::Vec<uint8_t> assignment_;
  UnsatClauseList<Index> unsat_clauses_;
  kelp::Vec<int32_t> scores_;
  kelp::Vec<uint64_t> last_flip_;
  uint64_t variable_count_ = 0;
  kelp::ChaChaGenerator rng_;
  OccurrenceIndex<Index> occurrences_;
};

using WalkSAT = BasicWalkSAT<uint32_t>;
using WideWalkSAT = BasicWalkSAT<uint64_t>;

}  // namespace kelp_algorithms::satisfiability::brindle
