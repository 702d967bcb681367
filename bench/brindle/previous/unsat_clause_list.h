// The list of clauses flagged unsatisfied, in the exact order that appends at the end and
// order-preserving removals give, with removal and pick-by-position that do not scan it.
//
// Every append takes the next ticket; a ticket's slot holds its clause, or kVacant once the
// clause is removed, so slot order is list order. Above the slots sits a tree of counts with
// fan-out kFanout (level 0 counts the live slots of each group of kFanout slots, level k + 1
// the entries of each group of level k), so a removal updates one count per level and a pick
// descends from the top. When the tickets run out, the live slots are moved to the front in
// order and the counts rebuilt; tickets number at least twice the clauses, so that happens
// at most once per clause-count appends.
#pragma once

#include <cstdint>

#include "support/vec.h"

namespace brindle_previous {

class UnsatClauseList {
 public:
  static constexpr uint64_t kFanout = 16;
  static constexpr uint64_t kVacant = UINT64_MAX;

  UnsatClauseList() = default;

  // An empty list for clause indices below `clause_count`.
  static UnsatClauseList create(uint64_t clause_count);

  [[nodiscard]] uint64_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

  // Appends clause `c`, which must not be listed.
  void append(uint64_t c) { toggle(c, true); }
  // Removes clause `c`, which must be listed; the others keep their order.
  void remove(uint64_t c) { toggle(c, false); }

  // Appends `c` when `add`, else removes it. One path for both, without a branch on `add`:
  // it is a coin toss in the search, and a mispredicted branch would cost more than the
  // work. A removal reads and rewrites the clause's own ticket; an append takes the next.
  [[gnu::always_inline]] void toggle(uint64_t c, bool add) {
    if (next_ticket_ == slots_.size()) compact();  // also before a removal: harmless, rare
    uint64_t& ticket_of_c = ticket_of_[c];
    const uint64_t ticket = add ? next_ticket_ : ticket_of_c;
    slots_[ticket] = add ? c : kVacant;
    ticket_of_c = ticket;
    const uint64_t change = add ? 1 : UINT64_MAX;  // +1 or -1, wrapping
    adjust_counts(ticket, change);
    next_ticket_ += add ? 1 : 0;
    size_ += change;
  }

  // Asks for the line that `remove(c)` or `append(c)` reads first.
  void prefetch(uint64_t c) const noexcept { __builtin_prefetch(ticket_of_.data() + c); }

  // The entry at `position` (0-based) in list order.
  [[gnu::always_inline]] uint64_t at(uint64_t position) const {
    if (position >= size_) kelp_support::detail::index_out_of_range(position, size_, SourceLocation::current());
    // Every group scanned below lies inside its level, which is padded to whole groups; the
    // remaining rank is always below the count of the group being scanned, so a child is found.
    uint64_t rank = position;
    uint64_t group = 0;
    for (uint64_t level = level_count_; level-- > 0;) {
      const uint64_t* counts = counts_.data() + level_offset_[level];
      uint64_t child = group * kFanout;
      while (rank >= counts[child]) rank -= counts[child++];
      group = child;
    }
    const uint64_t* slots = slots_.data();
    uint64_t ticket = group * kFanout;
    for (;; ++ticket) {
      if (slots[ticket] == kVacant) continue;
      if (rank == 0) return slots[ticket];
      --rank;
    }
  }

  // Calls `visit(c)` for every entry, in list order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (uint64_t ticket = 0; ticket < next_ticket_; ++ticket) {
      if (slots_[ticket] != kVacant) visit(slots_[ticket]);
    }
  }

 private:
  using SourceLocation = kelp_support::SourceLocation;
  static constexpr uint64_t kMaxLevels = 17;  // 16^17 > 2^64 slots

  // Adds `change` (1 or 2^64 - 1) to the count of every level above `ticket`.
  [[gnu::always_inline]] void adjust_counts(uint64_t ticket, uint64_t change) noexcept {
    uint64_t* counts = counts_.data();
    uint64_t group = ticket;
    for (uint64_t level = 0; level < level_count_; ++level) {
      group /= kFanout;
      counts[level_offset_[level] + group] += change;
    }
  }

  // Moves the live slots to the front in order, renumbers their tickets, rebuilds the counts.
  void compact();
  void rebuild_counts();

  kelp_support::Vec<uint64_t> slots_;      // ticket -> clause index, or kVacant
  kelp_support::Vec<uint64_t> ticket_of_;  // clause index -> its ticket while it is listed
  // All levels, level 0 first; each padded with zero counts to whole groups of kFanout, and
  // the top level (at most kFanout entries) is one such group.
  kelp_support::Vec<uint64_t> counts_;
  uint64_t level_offset_[kMaxLevels] = {};
  uint64_t level_length_[kMaxLevels] = {};  // entries in use, padding excluded
  uint64_t level_count_ = 0;
  uint64_t next_ticket_ = 0;
  uint64_t size_ = 0;
};

}  // namespace brindle_previous
